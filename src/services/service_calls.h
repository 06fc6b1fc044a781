// The service calls of the converter: the plain operations that the
// conversion layer calls (ClearScreen, PrintText, OpenFile, ReadLine, ...),
// with the arguments they take, and the value types they take. They work on
// the runtime that is running (runtime.h builds it; the conversion never
// sees it).
//
// Each operation that can fail takes the caller's source location and marks
// it as the current statement before it runs, so that a failure inside it is
// reported at that statement. PrintText and ReadLine work on the channel
// selected just before the call, and on the console when none is selected.
// Every failure is raised as an ErrorCode (error_code.h) and never returned;
// the error handler registered with SetErrorHandler, or the fatal report,
// decides what follows.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <source_location>
#include <span>
#include <string_view>

#include "services/byte_string.h"
#include "services/error_code.h"
#include "services/file_mode.h"
#include "services/screen_position.h"

namespace trijam {

using Here = std::source_location;

// --- The screen ----------------------------------------------------------------

/// Blanks the whole screen, output position (1, 1), cursor hidden.
void ClearScreen(Here where = Here::current());
/// Moves the output position; raises 5 when (row, column) is not a cell.
void SetCursorPosition(int row, int column, Here where = Here::current());
/// Prints `text` (and a line end when `endLine`) on the console, or on the
/// channel selected just before.
void PrintText(const ByteString& text, bool endLine, Here where = Here::current());
/// The same for the FormatInteger text of `value`.
void PrintInteger(std::int64_t value, bool endLine, Here where = Here::current());

// --- Files -----------------------------------------------------------------------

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

// --- Loops over the lines of a channel -------------------------------------------
//
// CopyLines and JoinGroups each run a whole loop of a pass in one call, with
// the effect its statements have when they run one by one through the calls
// above: the same files, stream, screen and variables, and a failure raised
// at the same statement. The pass names each statement of the loop by the
// call that describes it (UntilEndOfFile, ReadFrom, MoveTo, PrintWithLineEnd,
// WriteTo), written in the pass where the statement stands, so that the
// statement's source location is its own. The lines to which nothing special
// can happen go the fast path inside the services, straight through the
// channels' blocks and the console; the others go through the calls above.

/// The loop's test, `while (EndOfFile(channel) == 0)`.
struct EndOfFileTest {
  int channel;
  Here where;
};
/// SelectInputChannel(channel) and ReadLine of the loop's line, one statement.
struct ChannelRead {
  int channel;
  Here where;
};
/// SetCursorPosition(position.row, position.column).
struct CursorMove {
  ScreenPosition position;
  Here where;
};
/// PrintText of the loop's line with a line end, on the console.
struct LinePrint {
  Here where;
};
/// SelectOutputChannel(channel) and PrintText of the loop's line with a line
/// end, one statement.
struct ChannelWrite {
  int channel;
  Here where;
};

inline EndOfFileTest UntilEndOfFile(int channel, Here where = Here::current()) {
  return {channel, where};
}
inline ChannelRead ReadFrom(int channel, Here where = Here::current()) { return {channel, where}; }
inline CursorMove MoveTo(int row, int column, Here where = Here::current()) {
  return {{row, column}, where};
}
inline LinePrint PrintWithLineEnd(Here where = Here::current()) { return {where}; }
inline ChannelWrite WriteTo(int channel, Here where = Here::current()) { return {channel, where}; }

/// Which lines a CopyLines loop keeps: those that have a first byte and
/// whose first byte is not `droppedFirstByte`.
struct KeepRule {
  char droppedFirstByte;
  bool Keeps(std::string_view line) const {
    return !line.empty() && line.front() != droppedFirstByte;
  }
};

/// The filtering loop: while the test finds data, the next line is read into
/// `line`; a line that `keep` keeps is counted in `kept`, the cursor is moved
/// to the echo place, the line printed there and written to the output.
struct LineCopy {
  EndOfFileTest test;
  ChannelRead read;
  ByteString& line;
  KeepRule keep;
  std::int64_t& kept;
  CursorMove moveToEcho;
  LinePrint echo;
  ChannelWrite write;
};
/// Runs the loop `copy` describes; raises what its statements raise.
void CopyLines(const LineCopy& copy);

/// The grouping loop: while the test finds data, `size` lines are read into
/// `lines` at 1 to `size`, each followed by the cursor moved to the echo
/// place and the line printed there; then one statement joins the group
/// into `joined`, its lines one after another in `order` (each index from 1
/// to `size` once), and writes it to the output. The join raises 5 when the
/// joined line would be longer than a ByteString may be.
struct GroupJoin {
  EndOfFileTest test;
  ChannelRead read;
  std::span<ByteString> lines;
  int size;
  CursorMove moveToEcho;
  LinePrint echo;
  std::span<const int> order;
  ByteString& joined;
  ChannelWrite joinAndWrite;
};
/// Runs the loop `join` describes; raises what its statements raise.
void JoinGroups(const GroupJoin& join);

// --- The run -----------------------------------------------------------------------

/// `numerator` / `denominator` rounded to the nearest whole number, a half
/// going to the even neighbour. Raises 6 (Overflow) for 0 / 0 and for a
/// quotient outside the 64-bit range, 11 (Division by zero) for any other
/// number divided by 0.
std::int64_t DivideRounded(std::int64_t numerator, std::int64_t denominator,
                           Here where = Here::current());
/// The text after the program's name as the host delivers it: the arguments
/// joined with single blanks, nothing else changed (the converter prepares
/// it). Raises 5 when it is longer than a ByteString can hold.
ByteString CommandLineText(Here where = Here::current());

using ErrorHandlerRoutine = void (*)();

/// Registers `handler`, which a raised error starts (once: an error raised
/// while it runs is reported), or disarms the trap when it is null.
/// Disarming while the handler runs produces the fatal report of the pending
/// error at its recorded location and does not return.
void SetErrorHandler(ErrorHandlerRoutine handler);
/// The current error number: 0 before any error and after a normal end began.
ErrorCode CurrentError();
/// Ends the run with `exitStatus` and error number 0: every channel closed
/// with its buffered output, the console put back. Does not return.
[[noreturn]] void EndProgram(int exitStatus);

}  // namespace trijam
