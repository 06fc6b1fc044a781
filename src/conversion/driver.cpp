#include "conversion/driver.h"

#include "services/error_trap.h"

namespace trijam {

void RunConversion() { EndProgram(0); }

}  // namespace trijam
