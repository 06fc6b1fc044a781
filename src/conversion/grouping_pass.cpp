#include "conversion/grouping_pass.h"

#include <span>

#include "conversion/channel_lines.h"
#include "conversion/program_state.h"
#include "services/service_calls.h"

namespace trijam {

void JoinGroupInto(const GroupLineList& lines, int groupSize, ByteString& joined) {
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
  SetCursorPosition(kStatusRow, 1);
  PrintText("Processing...", true);
  OpenFile(kTempFileName, kInputChannel, kDefaultRecordLength, kInputMode | kPrivateFile);
  OpenFile(CommandWords[2], kOutputChannel, kDefaultRecordLength, kOutputMode);
  while (EndOfFile(kInputChannel) == 0) {
    const int lastIndex = GroupSize;
    for (int i = 1; i <= lastIndex; ++i) {
      ReadChannelLine(kInputChannel, GroupLines[i]);
      SetCursorPosition(kEchoRow, kEchoColumn);
      PrintText(GroupLines[i], true);
      if (i == lastIndex) {
        // Joining the group and writing the joined line is one statement: a
        // line too long to join and a failed write are reported at one place.
        const Here joinStatement = Here::current();
        MarkStatement(joinStatement);
        JoinGroupInto(GroupLines, GroupSize, JoinedLine);
        PrintChannelLine(kOutputChannel, JoinedLine, joinStatement);
      }
    }
  }
  CloseChannels({kInputChannel, kOutputChannel});
  DeleteFiles(kTempFileName);
}

}  // namespace trijam
