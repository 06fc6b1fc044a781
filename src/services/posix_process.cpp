#include "services/posix_process.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <initializer_list>
#include <new>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "services/error_trap.h"
#include "services/memory_reserve.h"
#include "services/posix_terminal.h"

namespace trijam {
namespace {

// Where the report of a set-up that failed goes while no console exists:
// each byte to standard output as it is, at once.
class StandardOutputReport final : public RunEnvironment {
 public:
  StandardOutputReport() { InstallRunEnvironment(this); }
  ~StandardOutputReport() override { InstallRunEnvironment(nullptr); }
  StandardOutputReport(const StandardOutputReport&) = delete;
  StandardOutputReport& operator=(const StandardOutputReport&) = delete;

  void DropSelectedChannel() override {}
  void WriteReportByte(std::uint8_t byte) override {
    while (::write(STDOUT_FILENO, &byte, 1) < 0 && errno == EINTR) {
    }
  }
  void CloseAllChannels() override {}
  bool InputAndOutputAreConsole() override { return false; }
  void PauseBeforePrompt() override {}
  void DiscardTypedKeys() override {}
  void WaitForKey() override {}
  void RestoreConsole() override {}
};

// The services could not be built: the report goes to standard output as it
// is, with no console to go through.
int EndFailedSetUp(SetUpFault fault) {
  const StandardOutputReport report;
  try {
    SetUpFailure(fault);
  } catch (const RunEnded& ended) {
    return ended.exitStatus;
  } catch (...) {
  }
  return 1;
}

// The same before anything that allocates or throws may run.
int FailedSetUpStatus(SetUpFault fault) {
  const StandardOutputReport report;
  return SetUpFailureStatus(fault);
}

// The readable name of a type, its mangled name when it has none.
std::string TypeName(const std::type_info& type) {
  int status = 0;
  char* readable = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && readable != nullptr ? readable : type.name();
  std::free(readable);
  return name;
}

// What the exception being handled is, on one line; called only from a
// catch block.
std::string CurrentExceptionText() {
  std::string text;
  try {
    throw;
  } catch (const std::exception& error) {
    text = TypeName(typeid(error)) + ": " + error.what();
  } catch (...) {
    const std::type_info* type = abi::__cxa_current_exception_type();
    text = "an exception of type " + (type != nullptr ? TypeName(*type) : "unknown");
  }
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

// The end of a process whose program let an exception out: by the time it
// is called, everything the process built is gone, and so put back and
// written. Called only from a catch block.
[[noreturn]] void EndByFault() {
  const std::string line = std::string(program_invocation_short_name) +
                           ": internal error: " + CurrentExceptionText() + "\n";
  for (std::size_t done = 0; done < line.size();) {
    const ssize_t written = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    done += std::size_t(written);
  }
  std::abort();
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
  if (!OpenClosedStandardDescriptors()) return FailedSetUpStatus(SetUpFault::kOther);
  // Then the memory that ending a run needs when memory runs out.
  if (!ReserveMemoryForFailures()) return FailedSetUpStatus(SetUpFault::kOutOfMemory);
  bool running = false;
  try {
    std::vector<std::string> arguments(words.begin(), words.end());
    PosixTerminal terminal;
    PosixHostFiles files;
    WriteBehindHostFiles realHost(files, options.writeBehind);
    const std::unique_ptr<HostFiles> around =
        options.hostFilesAround ? options.hostFilesAround(realHost) : nullptr;
    Runtime runtime(terminal, around ? *around : realHost, std::move(arguments));
    running = true;
    return body(runtime);
  } catch (const std::bad_alloc&) {
    return EndFailedSetUp(SetUpFault::kOutOfMemory);
  } catch (...) {
    // The runtime's Run has put the console back, and the channels, the
    // host files and the terminal are gone: every file closed with the
    // writes held behind for it, the stream written, the terminal as it was.
    if (running) EndByFault();
    return EndFailedSetUp(SetUpFault::kOther);
  }
}

}  // namespace trijam
