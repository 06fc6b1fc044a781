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

// The lines of the next group when the whole group can go the fast way:
// each line plain, its echo fitting, and the joined line with its CR LF
// fitting the output block; every line and the joined line fit their
// storage, so that nothing is allocated. `groupBytes` is then the group's
// bytes in the input block, with their line ends.
bool NextFastGroup(const FastLines& fast, const InPlace& longest, GroupViews& group,
                   std::size_t& groupBytes) {
  const int lastIndex = GroupSize;
  groupBytes = 0;
  std::size_t joined = 0;
  for (int i = 1; i <= lastIndex; ++i) {
    if (!fast.NextLine(groupBytes, group[i]) || !fast.EchoFits(group[i].size()) ||
        group[i].size() > longest.line[i]) {
      return false;
    }
    joined += group[i].size();
  }
  return fast.Fits(joined) && joined <= longest.joined;
}

// Whole groups of the loop in GroupingPass, from the first read to the
// write, as long as each can go the fast way; the first group that cannot is
// left to the statements. Returns false when not one ran; otherwise
// GroupLines and JoinedLine hold the last group, as the statements leave
// them.
bool GroupFastIterations() {
  if (!FastPathEnabled) return false;
  FastLines fast = FastLinesOf(kInputChannel, kOutputChannel, {kEchoRow, kEchoColumn});
  const int lastIndex = GroupSize;
  if (!fast.Ready() || lastIndex > kLargestGroup) return false;
  InPlace longest;
  longest.joined = JoinedLine.LongestInPlace();
  for (int i = 1; i <= lastIndex; ++i) longest.line[i] = GroupLines[i].LongestInPlace();
  GroupViews group;
  GroupViews last;
  std::size_t groupBytes = 0;
  int ran = 0;
  while (NextFastGroup(fast, longest, group, groupBytes)) {
    fast.Take(groupBytes);
    for (int i = 1; i <= lastIndex; ++i) fast.Echo(group[i]);
    for (const int slot : JoinOrder(GroupSize)) fast.Write(group[slot]);
    fast.EndLine();
    last = group;
    ++ran;
  }
  if (ran == 0) return false;
  for (int i = 1; i <= lastIndex; ++i) GroupLines[i].AssignInPlace(last[i]);
  JoinedLine.AssignInPlace(fast.LastLine());
  FastIterations += ran;
  return true;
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
    if (GroupFastIterations()) continue;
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
