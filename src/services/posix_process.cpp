#include "services/posix_process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "services/error_trap.h"
#include "services/memory_reserve.h"
#include "services/posix_terminal.h"

namespace trijam {
namespace {

// The services could not be built: the report goes to standard output as it
// is, with no console to go through.
int EndFailedSetUp(SetUpFault fault) {
  try {
    SetUpFailure(fault);
  } catch (const RunEnded& ended) {
    return ended.exitStatus;
  } catch (...) {
  }
  return 1;
}

}  // namespace

bool OpenClosedStandardDescriptors() {
  for (const int standard : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(standard, F_GETFD) >= 0 || errno != EBADF) continue;
    // Every lower number is open by now, so the open takes this one; the
    // descriptor is inherited as a standard stream would be.
    const int opened = ::open("/dev/null", standard == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened != standard) {
      if (opened >= 0) ::close(opened);
      return false;
    }
  }
  return true;
}

int RunProcess(std::span<char* const> words, const ProcessBody& body,
               const ProcessOptions& options) {
  // First of all, so that no file opened later can take a standard stream's
  // number: a run with one closed would write its screen into that file.
  if (!OpenClosedStandardDescriptors()) return SetUpFailureStatus(SetUpFault::kOther);
  // Then the memory that ending a run needs when memory runs out.
  if (!ReserveMemoryForFailures()) return SetUpFailureStatus(SetUpFault::kOutOfMemory);
  try {
    std::vector<std::string> arguments(words.begin(), words.end());
    PosixTerminal terminal;
    PosixHostFiles realHost(options.writeBehind);
    const std::unique_ptr<HostFiles> around =
        options.hostFilesAround ? options.hostFilesAround(realHost) : nullptr;
    Runtime runtime(terminal, around ? *around : realHost, std::move(arguments));
    return body(runtime);
  } catch (const std::bad_alloc&) {
    return EndFailedSetUp(SetUpFault::kOutOfMemory);
  } catch (...) {
    return EndFailedSetUp(SetUpFault::kOther);
  }
}

}  // namespace trijam
