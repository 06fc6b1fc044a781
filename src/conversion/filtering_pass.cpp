#include "conversion/filtering_pass.h"

#include <string_view>

#include "conversion/channel_lines.h"
#include "conversion/fast_path.h"
#include "conversion/program_state.h"
#include "services/service_calls.h"

namespace trijam {

namespace {

// Iterations of the loop in FilteringPass, each from the read to the write,
// as long as each can go the fast way: its line plain and, when the line is
// kept, its echo and its write fitting. The first iteration that cannot is
// left to the statements. Returns false when not one ran; otherwise
// CurrentLine is the last line read, as the statements leave it (every line
// taken fits its storage, so that nothing is allocated).
bool FilterFastIterations() {
  if (!FastPathEnabled) return false;
  FastLines fast = FastLinesOf(kInputChannel, kOutputChannel, {kEchoRow, kEchoColumn});
  if (!fast.Ready()) return false;
  const std::size_t longest = CurrentLine.LongestInPlace();
  int ran = 0;
  std::string_view lastRead;
  std::size_t lineBytes = 0;  // the line's bytes in the block, with its CR LF
  std::string_view line;
  while (fast.NextLine(lineBytes, line) && line.size() <= longest) {
    const bool kept = KeepsLine(line);
    if (kept && !(fast.EchoFits(line.size()) && fast.Fits(line.size()))) break;
    fast.Take(lineBytes);
    lineBytes = 0;
    ++ran;
    lastRead = line;
    if (!kept) continue;
    ++KeptLineCount;
    fast.Echo(line);
    fast.Write(line);
    fast.EndLine();
  }
  if (ran == 0) return false;
  CurrentLine.AssignInPlace(lastRead);
  FastIterations += ran;
  return true;
}

}  // namespace

bool KeepsLine(std::string_view line) { return !line.empty() && line[0] != '{'; }

bool KeepsLine(const ByteString& line) { return KeepsLine(line.View()); }

void FilteringPass() {
  OpenFile(CommandWords[1], kInputChannel, kDefaultRecordLength, kInputMode);
  SetCursorPosition(kStatusRow, 1);
  PrintText("Filtering...", true);
  OpenFile(kTempFileName, kOutputChannel, kDefaultRecordLength, kOutputMode | kPrivateFile);
  while (EndOfFile(kInputChannel) == 0) {
    if (FilterFastIterations()) continue;
    ReadChannelLine(kInputChannel, CurrentLine);
    if (!KeepsLine(CurrentLine)) continue;
    ++KeptLineCount;
    SetCursorPosition(kEchoRow, kEchoColumn);
    PrintText(CurrentLine, true);
    PrintChannelLine(kOutputChannel, CurrentLine);
  }
  CloseChannels({kInputChannel, kOutputChannel});
}

}  // namespace trijam
