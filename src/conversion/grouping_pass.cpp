#include "conversion/grouping_pass.h"

#include <source_location>

#include "conversion/channel_lines.h"
#include "conversion/filtering_pass.h"
#include "conversion/program_state.h"
#include "services/arithmetic.h"
#include "services/error_trap.h"
#include "services/runtime.h"

namespace trijam {

std::array<ByteString, 11> GroupLines;
ByteString JoinedLine;

ByteString JoinGroup(const std::array<ByteString, 11>& lines, int groupSize) {
  if (groupSize == 3) return lines[1] + lines[2] + lines[3];
  return lines[2] + lines[3] + lines[4] + lines[1];
}

void CountTriangles() {
  MarkStatement(std::source_location::current());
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
        JoinedLine = JoinGroup(GroupLines, GroupSize);
        PrintChannelLine(2, JoinedLine, joinStatement);
      }
    }
  }
  CloseChannels({1, 2});
  DeleteFiles(kTempFileName);
}

}  // namespace trijam
