#include "conversion/filtering_pass.h"

#include <string_view>

#include "conversion/channel_lines.h"
#include "conversion/fast_path.h"
#include "conversion/program_state.h"
#include "services/service_calls.h"

namespace trijam {

namespace {

// Where the statements of the loop in FilteringPass take over from the fast
// way: at the loop's test, at the read, or at the write of a line that the
// fast way has read, counted and echoed.
enum class FilterStep { kTest, kRead, kWrite };

// Iterations of the loop in FilteringPass, each from the read to the write,
// as long as each can go the fast way: its line plain and, when the line is
// kept, its echo fitting; its write as well when the line fits the output
// block, else that write is left to the statements. The first iteration
// that cannot start is left to them as well: at the loop's test (kTest), or
// at the read when the test would find data in the block without reading
// (kRead; also when not one ran).
// CurrentLine is then the last line read, as the statements leave it (every
// line taken fits its storage, so that nothing is allocated).
FilterStep FilterFastIterations() {
  if (!FastPathEnabled) return FilterStep::kRead;
  FastLines fast = FastLinesOf(kInputChannel, kOutputChannel, {kEchoRow, kEchoColumn});
  if (!fast.Ready()) return FilterStep::kRead;
  const std::size_t longest = CurrentLine.LongestInPlace();
  int ran = 0;
  FilterStep next = FilterStep::kTest;
  std::string_view lastRead;
  std::size_t lineBytes = 0;  // the line's bytes in the block, with its CR LF
  std::string_view line;
  while (fast.NextLine(lineBytes, line) && line.size() <= longest) {
    const bool kept = KeepsLine(line);
    if (kept && !fast.EchoFits(line.size())) break;
    fast.Take(lineBytes);
    lineBytes = 0;
    ++ran;
    lastRead = line;
    if (!kept) continue;
    ++KeptLineCount;
    if (!fast.Fits(line.size())) {
      fast.Echo(line);
      next = FilterStep::kWrite;
      break;
    }
    fast.EchoAndWrite(line);
  }
  if (ran == 0) return FilterStep::kRead;
  CurrentLine.AssignInPlace(lastRead);
  FastIterations += ran;
  // The loop's test would find data without reading and change nothing.
  if (next == FilterStep::kTest && fast.DataWaiting(0)) return FilterStep::kRead;
  return next;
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
    const FilterStep step = FilterFastIterations();
    if (step == FilterStep::kTest) continue;
    if (step == FilterStep::kRead) {
      ReadChannelLine(kInputChannel, CurrentLine);
      if (!KeepsLine(CurrentLine)) continue;
      ++KeptLineCount;
      SetCursorPosition(kEchoRow, kEchoColumn);
      PrintText(CurrentLine, true);
    }
    PrintChannelLine(kOutputChannel, CurrentLine);
  }
  CloseChannels({kInputChannel, kOutputChannel});
}

}  // namespace trijam
