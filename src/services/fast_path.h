// The switch of the line loops' fast path (line_loops.h), a test seam: tests
// and fuzzers turn the fast path off to run every statement through the
// fallback, the service calls alone, and compare the two runs; they read
// the count to know that their cases reach the fast path. The program never
// changes the switch.
#pragma once

#include <cstdint>

namespace trijam {

/// True unless a test has turned the fast path off.
inline bool FastPathEnabled = true;
/// The lines that CopyLines loops have read, and the groups that JoinGroups
/// loops have joined and written, on the fast path since the process began.
inline std::int64_t FastIterations = 0;

}  // namespace trijam
