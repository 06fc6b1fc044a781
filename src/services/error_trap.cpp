// Placeholder until the error trap is built: RaiseError only carries the
// number to whoever catches it.
#include "services/error_trap.h"

namespace trijam {

void RaiseError(ErrorCode code) { throw RaisedError{code}; }

}  // namespace trijam
