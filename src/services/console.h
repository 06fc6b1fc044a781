// Console: the character-cell model of the screen and the printing rules
// (FitsOnLine, deferred wrap at column W+1, NewLine scrolling only the
// TextArea, the control bytes, FormatInteger), and the redirected stream
// with its StreamColumn. The model never sees the terminal itself; it hands
// its grid to a Terminal to show, and stream bytes to it to write.
//
// Screen: rows 1..H-1 are the TextArea, the only rows that line ends and
// wrapping scroll; row H is the BottomRow, which can be addressed and
// printed on but never scrolls. When standard output is not the console
// (OutputRedirected), printed text goes to the stream instead of the
// screen; clearing and positioning still act on the (unseen) screen.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "services/byte_string.h"
#include "services/screen_model.h"
#include "services/terminal.h"

namespace trijam {

/// The FormatInteger text of `value`: a blank or "-", the decimal digits of
/// its magnitude, one trailing blank.
ByteString FormatInteger(std::int64_t value);

class Console {
 public:
  /// The longest item that can ever fit on a line.
  static constexpr std::size_t kMaxItemLength = 255;

  /// Reads the start-up facts from `terminal`, which must outlive the console.
  /// The size is taken as the terminal gives it, kept within 1..255 columns
  /// and 2..255 rows.
  explicit Console(Terminal& terminal);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  /// Blanks every cell of rows 1 to H, output position (1, 1), cursor hidden.
  /// Writes nothing to the stream.
  void ClearScreen();
  /// Output position (row, column); raises 5 when that is not a cell, and
  /// then changes nothing. Never touches the stream.
  void SetCursorPosition(int row, int column);
  /// FitsOnLine, the bytes of `text`, then a line end when `endLine`.
  void PrintText(const ByteString& text, bool endLine);
  /// The same for the FormatInteger text of `value`.
  void PrintInteger(std::int64_t value, bool endLine);
  /// The most bytes that a line of bytes none of which is below 0x20 may
  /// have, printed now at (row, column) with a line end, to need no line end
  /// before it, no wrap and no scroll; negative when no such line would. So,
  /// (row, column) is a cell, and on the screen the line ends within its
  /// row, above the TextArea's last row; in the stream it fits the rest of
  /// the stream line, or starts one (then any line does). Once such a line
  /// is printed the answer is never smaller.
  std::ptrdiff_t LongestPlainLine(int row, int column) const;
  /// SetCursorPosition(row, column) and PrintText of such a line with a line
  /// end, with the same effect, without looking for control bytes in it.
  /// Only for a line no longer than LongestPlainLine. Between
  /// BeginPlainLines and EndPlainLines, with nothing else printed, the
  /// terminal is shown the screen only when it would draw the frame rather
  /// than defer it (Terminal::DeferredFrameFlag), and once more at the end.
  void PrintPlainLine(int row, int column, const std::uint8_t* bytes, std::size_t count);
  void BeginPlainLines();
  void EndPlainLines();
  /// PrintPlainLine of each of the lines in the `count` bytes at `bytes`,
  /// each followed there by CR LF, one after another. Only while the output
  /// is redirected, where their effect is the bytes as they stand.
  void PrintPlainLines(int row, int column, const std::uint8_t* bytes, std::size_t count);
  /// The bytes one after another as a printed item's bytes are handled
  /// (screen or stream), without FitsOnLine and without a line end. A test
  /// seam: the console demo and the fuzzers feed arbitrary bytes through it;
  /// the program itself prints only whole items.
  void PrintBytes(const std::uint8_t* bytes, std::size_t count);

  /// One byte of the fatal report or key prompt: to standard output as is
  /// when redirected; otherwise through the model (CR to column 1, LF down a
  /// row, wrapping as the console wraps, other bytes displayed).
  void WriteReportByte(std::uint8_t byte);

  /// Draws everything still pending on the terminal and flushes the stream
  /// bytes held back.
  void Refresh();
  /// Brings the terminal fully up to date, then shows the cursor at the
  /// output position and puts the start-up settings back.
  void RestoreConsole();

  // The state. Width and Height serve the services; the rest are the test
  // seams through which tests and fuzzers look at the model.
  int Width() const { return grid_.Width(); }
  int Height() const { return grid_.Height(); }
  bool OutputRedirected() const { return outputRedirected_; }
  int OutputRow() const { return row_; }
  int OutputColumn() const { return column_; }
  std::uint8_t StreamColumn() const { return streamColumn_; }
  const ScreenGrid& Grid() const { return grid_; }

 private:
  std::ptrdiff_t Room(int column) const;
  void FitsOnLine(std::size_t length);
  void LineEnd();
  void ScreenBytes(const std::uint8_t* bytes, std::size_t count);
  void StreamBytes(const std::uint8_t* bytes, std::size_t count, bool endLine = false);
  void ScreenControl(std::uint8_t byte);
  void StoreRun(const std::uint8_t* bytes, std::size_t count);
  void DisplayByte(std::uint8_t byte);
  void Tab();
  void NewLine();
  /// Down one row, scrolling the text area at its last row; the column stays.
  void LineDown();
  void ScrollTextArea();
  void BlankRows(int first, int last);
  void ScreenChanged();
  void Show(bool urgent);

  Terminal& terminal_;
  ScreenGrid grid_;
  bool outputRedirected_;
  // Set by the first operation that changes the screen; until then the
  // terminal is left as the program found it.
  bool screenTouched_ = false;
  // Between BeginPlainLines and EndPlainLines (plainLines_ on the screen):
  // the terminal's flag that is set once a frame would be drawn rather than
  // deferred (null: show every change), asked again after every frame
  // shown, and whether a change has not been shown yet.
  bool plainLines_ = false;
  const std::atomic<bool>* frameDue_ = nullptr;
  bool screenOwed_ = false;
  int row_ = 1;                    // 1..H: the row of the next character
  int column_ = 1;                 // 1..W+1; W+1 means a line break is due
  std::uint8_t streamColumn_ = 1;  // column of the redirected stream, modulo 256
};

}  // namespace trijam
