#include "conversion/error_handler.h"

#include "conversion/command_line.h"
#include "conversion/program_state.h"
#include "services/service_calls.h"

namespace trijam {

void ErrorHandler() {
  if (CurrentError() == kFileNotFound) {
    PrintText("Input file ", false);
    PrintText(UpperCaseCopy(CommandWords[1]), false);
    PrintText(" not found.", true);
    PrintText("Terminating application.", true);
    EndProgram(kFileNotFound);
  }
  PrintText("Unrecoverable error--", false);
  PrintInteger(CurrentError(), true);
  // Disarming inside the handler reports the pending error and ends the run.
  SetErrorHandler(nullptr);
  EndProgram(0);
}

}  // namespace trijam
