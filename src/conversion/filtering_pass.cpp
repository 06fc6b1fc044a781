#include "conversion/filtering_pass.h"

#include "conversion/channel_lines.h"
#include "conversion/program_state.h"
#include "services/runtime.h"

namespace trijam {

ByteString CurrentLine;

bool KeepsLine(const ByteString& line) { return !line.Empty() && line.At(1) != '{'; }

void FilteringPass() {
  OpenFile(CommandWords[1], 1, -1, kInputMode);
  SetCursorPosition(4, 1);
  PrintText("Filtering...", true);
  OpenFile(kTempFileName, 2, -1, kOutputMode);
  while (EndOfFile(1) == 0) {
    ReadChannelLine(1, CurrentLine);
    if (!KeepsLine(CurrentLine)) continue;
    ++KeptLineCount;
    SetCursorPosition(6, 2);
    PrintText(CurrentLine, true);
    PrintChannelLine(2, CurrentLine);
  }
  CloseChannels({1, 2});
}

}  // namespace trijam
