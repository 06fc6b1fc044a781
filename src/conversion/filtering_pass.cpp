#include "conversion/filtering_pass.h"

#include "conversion/channel_lines.h"
#include "conversion/program_state.h"
#include "services/service_calls.h"

namespace trijam {

bool KeepsLine(const ByteString& line) { return !line.Empty() && line.At(1) != '{'; }

void FilteringPass() {
  OpenFile(CommandWords[1], kInputChannel, kDefaultRecordLength, kInputMode);
  SetCursorPosition(kStatusRow, 1);
  PrintText("Filtering...", true);
  OpenFile(kTempFileName, kOutputChannel, kDefaultRecordLength, kOutputMode | kPrivateFile);
  while (EndOfFile(kInputChannel) == 0) {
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
