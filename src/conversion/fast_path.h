// The switch of the passes' fast path. Each pass runs the steps of its loop
// the fast way (services/fast_lines.h) while nothing special can happen in
// them, and through its statements otherwise, from the statement where the
// fast way stopped, with the same effect either way. The
// switch and the count are test seams: tests and fuzzers turn the fast path
// off to run the statements alone and compare the two runs, and read the
// count to know that their cases reach it. The program never changes the
// switch.
#pragma once

#include <cstdint>

namespace trijam {

/// True unless a test has turned the fast path off.
inline bool FastPathEnabled = true;
/// The iterations of the filtering pass and the groups of the grouping pass
/// whose last step (the write of the line, of the joined line) has gone the
/// fast way since the process began.
inline std::int64_t FastIterations = 0;

}  // namespace trijam
