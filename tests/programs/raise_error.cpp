// A program for the tests only: on the real terminal and file system it arms
// a handler that behaves as the converter's does for every error but a
// missing file, shows one line, and raises the error whose number is its
// first argument. With "held" as its second argument it first opens
// channel 2 on a file named by its third argument and writes a line that
// stays buffered, so the end of the run has a file to close.
#include <cstdlib>
#include <source_location>
#include <string>

#include "services/error_trap.h"
#include "services/posix_process.h"

namespace {

trijam::ErrorCode errorToRaise = 0;
bool holdAFile = false;
std::string heldFile;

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
  if (holdAFile) {
    trijam::OpenFile(trijam::ByteString(heldFile), 2, -1, trijam::kOutputMode);
    trijam::SelectOutputChannel(2);
    trijam::PrintText("kept by the end of the run", true);
  }
  trijam::MarkStatement(std::source_location::current());
  trijam::RaiseError(errorToRaise);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  errorToRaise = static_cast<trijam::ErrorCode>(std::atoi(argv[1]));
  holdAFile = argc >= 4 && std::string(argv[2]) == "held";
  if (holdAFile) heldFile = argv[3];
  return trijam::RunProcess(trijam::WordsAfterName(argc, argv),
                            [](trijam::Runtime& runtime) { return runtime.Run(Program); });
}
