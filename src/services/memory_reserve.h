// The memory kept back for ending a run that has run out of it. When an
// allocation fails, the exception that reports it, the fatal report, the
// closing of the files and the restoring of the terminal all need a little
// memory themselves; without it the C++ runtime can only abort. So the
// program sets a reserve aside before anything else, and the first failed
// allocation gives it back just before std::bad_alloc is thrown.
#pragma once

#include <cstddef>

namespace trijam {

/// The size of the reserve: far more than ending a run takes.
inline constexpr std::size_t kFailureReserve = std::size_t{256} * 1024;

/// Sets the reserve aside and installs the new-handler that gives it back
/// and throws std::bad_alloc. False when not even the reserve can be had:
/// then nothing that allocates or throws may run (SetUpFailureStatus).
bool ReserveMemoryForFailures();

}  // namespace trijam
