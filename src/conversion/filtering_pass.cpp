#include "conversion/filtering_pass.h"

#include <string_view>

#include "conversion/program_state.h"
#include "services/service_calls.h"

namespace trijam {

namespace {

// The kept lines: those that have a first byte and whose first byte is not "{".
constexpr KeepRule kKeptLines{.droppedFirstByte = '{'};

}  // namespace

bool KeepsLine(std::string_view line) { return kKeptLines.Keeps(line); }

bool KeepsLine(const ByteString& line) { return KeepsLine(line.View()); }

void FilteringPass() {
  OpenFile(CommandWords[1], kInputChannel, kDefaultRecordLength, kInputMode);
  SetCursorPosition(kStatusRow, 1);
  PrintText("Filtering...", true);
  OpenFile(kTempFileName, kOutputChannel, kDefaultRecordLength, kOutputMode | kPrivateFile);
  // While the input has data: its next line into CurrentLine; a kept line
  // counted, echoed at the echo place and written to TEMP.
  CopyLines({.test = UntilEndOfFile(kInputChannel),
             .read = ReadFrom(kInputChannel),
             .line = CurrentLine,
             .keep = kKeptLines,
             .kept = KeptLineCount,
             .moveToEcho = MoveTo(kEchoRow, kEchoColumn),
             .echo = PrintWithLineEnd(),
             .write = WriteTo(kOutputChannel)});
  CloseChannels({kInputChannel, kOutputChannel});
}

}  // namespace trijam
