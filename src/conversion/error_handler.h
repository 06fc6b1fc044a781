// ErrorHandler: the converter's one reaction to a failure. A missing file
// (53) gets "Input file NAME not found." and "Terminating application." and
// ends the run with status 53; any other error gets "Unrecoverable error--"
// and its number, and then the trap is disarmed, which turns the pending
// error into the fatal report (exit status: the error's number). The handler
// never moves the cursor and never returns to the failed step.
#pragma once

namespace trijam {

/// Registered with the error trap by the driver's first step.
void ErrorHandler();

}  // namespace trijam
