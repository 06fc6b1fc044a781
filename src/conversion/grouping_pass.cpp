#include "conversion/grouping_pass.h"

#include <array>
#include <span>

#include "conversion/program_state.h"
#include "services/service_calls.h"

namespace trijam {

std::span<const int> JoinOrder(int groupSize) {
  static constexpr std::array<int, 3> kBriefOrder = {1, 2, 3};
  static constexpr std::array<int, 4> kColourOrder = {2, 3, 4, 1};
  return groupSize == 3 ? std::span<const int>(kBriefOrder) : std::span<const int>(kColourOrder);
}

void CountTriangles() { TriangleCount = DivideRounded(KeptLineCount, GroupSize); }

void GroupingPass() {
  CountTriangles();
  SetCursorPosition(kStatusRow, 1);
  PrintText("Processing...", true);
  OpenFile(kTempFileName, kInputChannel, kDefaultRecordLength, kInputMode | kPrivateFile);
  OpenFile(CommandWords[2], kOutputChannel, kDefaultRecordLength, kOutputMode);
  // While TEMP has data: GroupSize lines into GroupLines 1 to GroupSize, each
  // echoed at the echo place; then, as one statement, the group joined into
  // JoinedLine in the layout's order and written to the output.
  JoinGroups({.test = UntilEndOfFile(kInputChannel),
              .read = ReadFrom(kInputChannel),
              .lines = GroupLines,
              .size = GroupSize,
              .moveToEcho = MoveTo(kEchoRow, kEchoColumn),
              .echo = PrintWithLineEnd(),
              .order = JoinOrder(GroupSize),
              .joined = JoinedLine,
              .joinAndWrite = WriteTo(kOutputChannel)});
  CloseChannels({kInputChannel, kOutputChannel});
  DeleteFiles(kTempFileName);
}

}  // namespace trijam
