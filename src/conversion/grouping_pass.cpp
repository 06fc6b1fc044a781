#include "conversion/grouping_pass.h"

#include <array>
#include <span>
#include <string_view>

#include "conversion/channel_lines.h"
#include "conversion/fast_path.h"
#include "conversion/program_state.h"
#include "services/service_calls.h"

namespace trijam {

namespace {

// The largest group that an option gives; the fast way takes no larger.
constexpr int kLargestGroup = 4;

// A group's lines as views of the input block, at their indices 1 to
// GroupSize.
using GroupViews = std::array<std::string_view, kLargestGroup + 1>;

// The longest text that each of GroupLines and JoinedLine takes without new
// storage.
struct InPlace {
  std::array<std::size_t, kLargestGroup + 1> line{};  // at the lines' indices
  std::size_t joined = 0;
};

// The steps of the loop in GroupingPass from line `from` of the current
// group on, as long as each can go the fast way: a line read and echoed when
// it is plain, its echo fits and it fits its storage; the group's joined line
// written when it fits the output block and its storage; then the next
// group's lines, and so on. The first step that cannot is left to the
// statements. Returns the line of the group that the statements read next
// (`from` when no step ran), GroupSize + 1 when the joined line is theirs to
// write, or 0 when a group has just ended and the loop's test comes next
// (the statements then read line 1 straight away when the test would find
// data in the block without reading).
// GroupLines and JoinedLine are then what the statements would have left.
int GroupFastLines(int from) {
  const int lastIndex = GroupSize;
  if (!FastPathEnabled || lastIndex > kLargestGroup) return from;
  FastLines fast = FastLinesOf(kInputChannel, kOutputChannel, {kEchoRow, kEchoColumn});
  if (!fast.Ready()) return from;
  InPlace longest;
  longest.joined = JoinedLine.LongestInPlace();
  for (int i = 1; i <= lastIndex; ++i) longest.line[i] = GroupLines[i].LongestInPlace();
  // The group's lines: those taken here as views of the input block, the
  // others as the statements left them.
  GroupViews group;
  for (int i = 1; i <= lastIndex; ++i) group[i] = GroupLines[i].View();
  std::array<bool, kLargestGroup + 1> taken{};
  bool joined = false;  // a group ended here
  int next = from;
  for (;;) {
    if (next <= lastIndex) {
      std::size_t lineBytes = 0;
      std::string_view line;
      if (!fast.NextLine(lineBytes, line) || !fast.EchoFits(line.size()) ||
          line.size() > longest.line[next]) {
        break;
      }
      fast.Take(lineBytes);
      fast.Echo(line);
      group[next] = line;
      taken[next] = true;
      ++next;
      continue;
    }
    std::size_t length = 0;
    for (int i = 1; i <= lastIndex; ++i) length += group[i].size();
    if (!fast.Fits(length) || length > longest.joined) break;
    for (const int slot : JoinOrder(lastIndex)) fast.Write(group[slot]);
    fast.EndLine();
    joined = true;
    ++FastIterations;
    next = 1;
  }
  for (int i = 1; i <= lastIndex; ++i) {
    if (taken[i]) GroupLines[i].AssignInPlace(group[i]);
  }
  if (joined) JoinedLine.AssignInPlace(fast.LastLine());
  // After a group the loop's test comes, unless it would find data in the
  // block without reading, and so change nothing.
  return joined && next == 1 && !fast.DataWaiting(0) ? 0 : next;
}
}  // namespace

std::span<const int> JoinOrder(int groupSize) {
  static constexpr std::array<int, 3> kBriefOrder = {1, 2, 3};
  static constexpr std::array<int, 4> kColourOrder = {2, 3, 4, 1};
  return groupSize == 3 ? std::span<const int>(kBriefOrder) : std::span<const int>(kColourOrder);
}

void JoinGroupInto(const GroupLineList& lines, int groupSize, ByteString& joined) {
  joined.Clear();
  for (const int slot : JoinOrder(groupSize)) joined.Append(lines[slot]);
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
    // Lines 1 to lastIndex, then the joined line (lastIndex + 1): each step
    // that can go the fast way does, the statements take the others.
    for (int i = GroupFastLines(1); i != 0; i = GroupFastLines(i + 1)) {
      if (i <= lastIndex) {
        ReadChannelLine(kInputChannel, GroupLines[i]);
        SetCursorPosition(kEchoRow, kEchoColumn);
        PrintText(GroupLines[i], true);
        continue;
      }
      // Joining the group and writing the joined line is one statement: a
      // line too long to join and a failed write are reported at one place.
      const Here joinStatement = Here::current();
      MarkStatement(joinStatement);
      JoinGroupInto(GroupLines, GroupSize, JoinedLine);
      PrintChannelLine(kOutputChannel, JoinedLine, joinStatement);
      break;
    }
  }
  CloseChannels({kInputChannel, kOutputChannel});
  DeleteFiles(kTempFileName);
}

}  // namespace trijam
