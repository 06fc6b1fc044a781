// The conversion driver: the whole run of the converter, from the title to
// the summary, on the service calls of the running runtime (service_calls.h).
#pragma once

namespace trijam {

/// The converter's program: arms the error trap, reads the command line,
/// runs the filtering and grouping passes and ends the run. Runs under
/// Runtime::Run; every ending leaves through EndRun.
void RunConversion();

}  // namespace trijam
