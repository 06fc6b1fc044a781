#include "conversion/grouping_pass.h"

#include <span>

#include "conversion/channel_lines.h"
#include "conversion/filtering_pass.h"
#include "conversion/program_state.h"
#include "services/arithmetic.h"
#include "services/error_trap.h"
#include "services/runtime.h"

namespace trijam {

std::array<ByteString, 11> GroupLines;
ByteString JoinedLine;

void JoinGroupInto(const std::array<ByteString, 11>& lines, int groupSize, ByteString& joined) {
  static constexpr std::array<int, 3> kBriefOrder = {1, 2, 3};
  static constexpr std::array<int, 4> kColourOrder = {2, 3, 4, 1};
  joined.Clear();
  const std::span<const int> order =
      groupSize == 3 ? std::span<const int>(kBriefOrder) : std::span<const int>(kColourOrder);
  for (int slot : order) joined.Append(lines[slot]);
}

void CountTriangles() {
  MarkStatement(Here::current());
  TriangleCount = DivideRounded(KeptLineCount, GroupSize);
}

void GroupingPass() {
  CountTriangles();
  SetCursorPosition(4, 1);
  PrintText("Processing...", true);
  OpenFile(kTempFileName, 1, -1, kInputMode);
  OpenFile(CommandWords[2], 2, -1, kOutputMode);
  while (EndOfFile(1) == 0) {
    const int lastIndex = GroupSize;
    for (int i = 1; i <= lastIndex; ++i) {
      ReadChannelLine(1, GroupLines[i]);
      SetCursorPosition(6, 2);
      PrintText(GroupLines[i], true);
      if (i == lastIndex) {
        // Joining the group and writing the joined line is one statement: a
        // line too long to join and a failed write are reported at one place.
        const Here joinStatement = Here::current();
        MarkStatement(joinStatement);
        JoinGroupInto(GroupLines, GroupSize, JoinedLine);
        PrintChannelLine(2, JoinedLine, joinStatement);
      }
    }
  }
  CloseChannels({1, 2});
  DeleteFiles(kTempFileName);
}

}  // namespace trijam
