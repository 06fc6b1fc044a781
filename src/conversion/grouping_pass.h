// The grouping pass: turns KeptLineCount into TriangleCount (raising 11, or 6
// when no line was kept, while no option has set GroupSize), then reads
// "Temp" in groups of GroupSize lines and writes each complete group as one
// line of the output file (word 2), joined with nothing between the lines:
// lines 1 2 3 in the three-line layout, lines 2 3 4 1 in the four-line
// layout. Every line read is echoed at row 6, column 2. The end-of-file test
// comes only before a group, so an incomplete last group raises 62 on the
// read past the end. At the end both files are closed and "Temp" deleted.
// The reads, echoes and writes to which nothing special can happen go the
// fast way (fast_path.h), with the same effect.
#pragma once

#include <span>

#include "conversion/program_state.h"

namespace trijam {

/// The slots of a group in the order its lines are joined for `groupSize`
/// (3: 1 2 3; otherwise 2 3 4 1).
std::span<const int> JoinOrder(int groupSize);

/// The group's lines joined into `joined` (reusing its storage) in the
/// layout's order for `groupSize` (3: lines 1 2 3; otherwise lines 2 3 4 1).
/// Raises 5 when the result would be longer than a ByteString may be; `joined`
/// then holds some of the group.
void JoinGroupInto(const GroupLineList& lines, int groupSize, ByteString& joined);

/// TriangleCount = KeptLineCount / GroupSize, rounded half to even.
void CountTriangles();

/// The triangle count, then the grouping itself: "Temp" on the input
/// channel, the output on the output channel.
void GroupingPass();

}  // namespace trijam
