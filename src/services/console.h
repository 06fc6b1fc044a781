// Console: the character-cell model of the screen and the printing rules
// (FitsOnLine, deferred wrap at column W+1, NewLine scrolling only the
// TextArea, the control bytes, FormatInteger), and the redirected stream
// with its StreamColumn. The model never sees the terminal itself; it hands
// its grid to a Terminal to show, and stream bytes to it to write.
#pragma once

#include <cstdint>

#include "services/byte_string.h"
#include "services/terminal.h"

namespace trijam {

/// The FormatInteger text of `value`: a blank or "-", the decimal digits of
/// its magnitude, one trailing blank.
ByteString FormatInteger(std::int64_t value);

class Console {
 public:
  /// Reads the start-up facts from `terminal`, which must outlive the console.
  explicit Console(Terminal& terminal);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  /// Blanks every cell of rows 1 to H, output position (1, 1), cursor hidden.
  void ClearScreen();
  /// Output position (row, column); raises 5 when that is not a cell.
  void SetCursorPosition(int row, int column);
  /// FitsOnLine, the bytes of `text`, then a line end when `endLine`.
  void PrintText(const ByteString& text, bool endLine);
  /// The same for the FormatInteger text of `value`.
  void PrintInteger(std::int64_t value, bool endLine);

  /// One byte of the fatal report or key prompt: to standard output as is
  /// when redirected; otherwise through the model (CR to column 1, LF down a
  /// row, wrapping as the console wraps, other bytes displayed).
  void WriteReportByte(std::uint8_t byte);

  /// Draws everything still pending on the terminal now.
  void Refresh();
  /// Brings the terminal fully up to date, then shows the cursor at the
  /// output position and puts the start-up settings back.
  void RestoreConsole();

  // The state, for the services and for tests.
  bool OutputRedirected() const { return outputRedirected_; }
  int Width() const { return grid_.Width(); }
  int Height() const { return grid_.Height(); }
  int OutputRow() const { return row_; }
  int OutputColumn() const { return column_; }
  std::uint8_t StreamColumn() const { return streamColumn_; }
  const ScreenGrid& Grid() const { return grid_; }

 private:
  Terminal& terminal_;
  ScreenGrid grid_;
  bool outputRedirected_;
  int row_ = 1;               // 1..H: the row of the next character
  int column_ = 1;            // 1..W+1; W+1 means a line break is due
  std::uint8_t streamColumn_ = 1;  // column of the redirected stream, modulo 256
};

}  // namespace trijam
