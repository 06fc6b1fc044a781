// The process entry: the converter on the real terminal and file system.
// Every way out passes through here with an exit status; nothing is thrown
// past main.
#include <new>
#include <string>
#include <vector>

#include "conversion/driver.h"
#include "services/error_trap.h"
#include "services/memory_reserve.h"
#include "services/posix_host_files.h"
#include "services/posix_process.h"
#include "services/posix_terminal.h"
#include "services/runtime.h"

namespace {

// The services could not be built: the report goes to standard output as it
// is, with no console to go through.
int EndFailedSetUp(trijam::SetUpFault fault) {
  try {
    trijam::SetUpFailure(fault);
  } catch (const trijam::RunEnded& ended) {
    return ended.exitStatus;
  } catch (...) {
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // First of all, so that no file opened later can take a standard stream's
  // number: a run with one closed would write its screen into that file.
  if (!trijam::OpenClosedStandardDescriptors()) {
    return trijam::SetUpFailureStatus(trijam::SetUpFault::kOther);
  }
  // Then the memory that ending a run needs when memory runs out.
  if (!trijam::ReserveMemoryForFailures()) {
    return trijam::SetUpFailureStatus(trijam::SetUpFault::kOutOfMemory);
  }
  try {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    trijam::PosixTerminal terminal;
    trijam::PosixHostFiles host;
    trijam::Runtime runtime(terminal, host, std::move(arguments));
    return runtime.Run(trijam::RunConversion);
  } catch (const std::bad_alloc&) {
    return EndFailedSetUp(trijam::SetUpFault::kOutOfMemory);
  } catch (...) {
    return EndFailedSetUp(trijam::SetUpFault::kOther);
  }
}
