// The grouping pass: turns KeptLineCount into TriangleCount (raising 11, or 6
// when no line was kept, while no option has set GroupSize), then reads
// "Temp" in groups of GroupSize lines and writes each complete group as one
// line of the output file (word 2), joined with nothing between the lines:
// lines 1 2 3 in the three-line layout, lines 2 3 4 1 in the four-line
// layout. Every line read is echoed at row 6, column 2. The end-of-file test
// comes only before a group, so an incomplete last group raises 62 on the
// read past the end. At the end both files are closed and "Temp" deleted.
#pragma once

#include <span>

namespace trijam {

/// The slots of a group in the order its lines are joined for `groupSize`
/// (3: 1 2 3; otherwise 2 3 4 1).
std::span<const int> JoinOrder(int groupSize);

/// TriangleCount = KeptLineCount / GroupSize, rounded half to even.
void CountTriangles();

/// The triangle count, then the grouping itself: "Temp" on the input
/// channel, the output on the output channel.
void GroupingPass();

}  // namespace trijam
