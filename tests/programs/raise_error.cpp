// A program for the tests only: on the real terminal and file system it arms
// a handler that behaves as the converter's does for every error but a
// missing file, shows one line, and then fails:
//
//   raise_error FAILURE [held FILE [LINES]]
//
// FAILURE is the number of the error to raise, or "bug" (a std::logic_error
// is thrown, as a fault of the program itself would be), "bug-int" (an int
// is thrown) or "fault" (an instruction that traps: SIGILL). With "held", it first opens channel 2
// on FILE and writes LINES lines (1 unless given) to it, the last of which stay in the channel's
// block, so the end of the run has a file to close. A fault of the program leaves no core file.
#include <sys/resource.h>

#include <cstdlib>
#include <source_location>
#include <stdexcept>
#include <string>

#include "services/error_trap.h"
#include "services/posix_process.h"
#include "soft_limit.h"

namespace {

enum class Failure { kError, kBug, kBugInt, kFault };

Failure failure = Failure::kError;
trijam::ErrorCode errorToRaise = 0;
std::string heldFile;
long heldLines = 0;

void Handler() {
  trijam::PrintText("Unrecoverable error--", false);
  trijam::PrintInteger(trijam::CurrentError(), true);
  trijam::SetErrorHandler(nullptr);
  trijam::PrintText("not reached", true);
}

void Program() {
  trijam::SetErrorHandler(Handler);
  trijam::ClearScreen();
  trijam::SetCursorPosition(1, 1);
  trijam::PrintText("Raising an error", true);
  if (heldLines > 0) {
    trijam::OpenFile(trijam::ByteString(heldFile), 2, -1, trijam::kOutputMode);
    for (long line = 0; line < heldLines; ++line) {
      trijam::SelectOutputChannel(2);
      trijam::PrintText("kept by the end of the run", true);
    }
  }
  trijam::MarkStatement(std::source_location::current());
  if (failure == Failure::kBug) throw std::logic_error("a fault brought about by the test");
  if (failure == Failure::kBugInt) throw 42;
  if (failure == Failure::kFault) __builtin_trap();
  trijam::RaiseError(errorToRaise);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string what = argv[1];
  if (what == "bug" || what == "bug-int" || what == "fault") {
    failure = what == "bug"       ? Failure::kBug
              : what == "bug-int" ? Failure::kBugInt
                                  : Failure::kFault;
    if (!trijam::testing::SetSoftLimit(RLIMIT_CORE, 0)) return 126;
  } else {
    errorToRaise = static_cast<trijam::ErrorCode>(std::atoi(argv[1]));
  }
  if (argc >= 4 && std::string(argv[2]) == "held") {
    heldFile = argv[3];
    heldLines = argc >= 5 ? std::atol(argv[4]) : 1;
  }
  return trijam::RunProcess(trijam::WordsAfterName(argc, argv),
                            [](trijam::Runtime& runtime) { return runtime.Run(Program); });
}
