// The process entry: the converter on the real terminal and file system.
#include <string>
#include <vector>

#include "conversion/driver.h"
#include "services/posix_host_files.h"
#include "services/posix_terminal.h"
#include "services/runtime.h"

int main(int argc, char** argv) {
  trijam::PosixTerminal terminal;
  trijam::PosixHostFiles host;
  trijam::Runtime runtime(terminal, host, std::vector<std::string>(argv + 1, argv + argc));
  return runtime.Run(trijam::RunConversion);
}
