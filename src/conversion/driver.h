// The conversion driver: the whole run of the converter, from the title to
// the summary, on the services of the running runtime (services/runtime.h).
#pragma once

namespace trijam {

/// The converter's program: arms the error trap, reads the command line,
/// runs the filtering and grouping passes and ends the run. Runs under
/// Runtime::Run; every ending leaves through EndRun.
void RunConversion();

}  // namespace trijam
