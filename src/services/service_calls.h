// The service calls of the converter: the plain operations that the
// conversion layer calls (ClearScreen, PrintText, OpenFile, ReadLine, ...),
// with the arguments they take. They work on the runtime that is running
// (runtime.h builds it; the conversion never sees it).
//
// Each operation takes the caller's source location and marks it as the
// current statement before it runs, so that a failure inside it is reported
// at that statement (see MarkStatement in error_trap.h). PrintText and
// ReadLine work on the channel selected just before the call, and on the
// console when none is selected. Every failure is raised as an ErrorCode
// (error_code.h) and never returned; the error trap (error_trap.h) decides
// what follows.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <source_location>

#include "services/arithmetic.h"
#include "services/byte_string.h"
#include "services/error_code.h"
#include "services/error_trap.h"
#include "services/fast_lines.h"
#include "services/file_mode.h"
#include "services/screen_model.h"

namespace trijam {

using Here = std::source_location;

/// Blanks the whole screen, output position (1, 1), cursor hidden.
void ClearScreen(Here where = Here::current());
/// Moves the output position; raises 5 when (row, column) is not a cell.
void SetCursorPosition(int row, int column, Here where = Here::current());
/// Prints `text` (and a line end when `endLine`) on the console, or on the
/// channel selected just before.
void PrintText(const ByteString& text, bool endLine, Here where = Here::current());
/// The same for the FormatInteger text of `value`.
void PrintInteger(std::int64_t value, bool endLine, Here where = Here::current());
/// Opens `name` on `channel`; `recordLength` kDefaultRecordLength gives the
/// 512-byte buffer. Raises the file layer's ErrorCodes (52, 53, 55, 64, ...).
void OpenFile(const ByteString& name, int channel, int recordLength, FileMode mode,
              Here where = Here::current());
/// -1 when the input channel has no more data, 0 otherwise.
int EndOfFile(int channel, Here where = Here::current());
/// The next ReadLine reads `channel`.
void SelectInputChannel(int channel, Here where = Here::current());
/// Reads the next line of the selected channel into `destination`.
void ReadLine(ByteString& destination, Here where = Here::current());
/// The next PrintText writes `channel`.
void SelectOutputChannel(int channel, Here where = Here::current());
/// Closes the listed channels, last listed first; an empty list closes all.
void CloseChannels(std::initializer_list<int> channels, Here where = Here::current());
/// Deletes the file `pattern` names, or every ordinary file that matches.
void DeleteFiles(const ByteString& pattern, Here where = Here::current());
/// The fast way for the lines of a pass (fast_lines.h) from `inputChannel`
/// to `outputChannel`, echoed at `echo`. Marks no statement and raises
/// nothing; nothing goes that way while a channel is selected. Valid until
/// the next service call.
FastLines FastLinesOf(int inputChannel, int outputChannel, ScreenPosition echo);
/// The text after the program's name as the host delivers it: the arguments
/// joined with single blanks, nothing else changed (the converter prepares
/// it). Raises 5 when it is longer than a ByteString can hold.
ByteString CommandLineText(Here where = Here::current());

}  // namespace trijam
