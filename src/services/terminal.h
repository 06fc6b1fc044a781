// Terminal: the host side of the console. The console model (console.h) is
// the truth about the screen; a Terminal shows it, tells the start-up facts
// (is standard output the console, its size), carries the redirected byte
// stream to standard output, and serves the key prompt. PosixTerminal is the
// real one; tests use a fake that records what it was given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace trijam {

/// One character cell: the byte stored there and its colour attribute.
struct Cell {
  std::uint8_t code = 0x20;
  std::uint8_t colour = kNormalColour;
  static constexpr std::uint8_t kNormalColour = 0x07;  // light grey on black
  friend bool operator==(const Cell&, const Cell&) = default;
};

/// The cells of the whole screen, row-major, rows and columns 1-based in the
/// accessors. Width and height are 1..255.
class ScreenGrid {
 public:
  ScreenGrid(int width, int height)
      : width_(width), height_(height), cells_(std::size_t(width) * height) {}
  int Width() const { return width_; }
  int Height() const { return height_; }
  Cell& At(int row, int column) { return cells_[Index(row, column)]; }
  const Cell& At(int row, int column) const { return cells_[Index(row, column)]; }
  const Cell* Row(int row) const { return &cells_[Index(row, 1)]; }
  Cell* Row(int row) { return &cells_[Index(row, 1)]; }

 private:
  std::size_t Index(int row, int column) const {
    return std::size_t(row - 1) * width_ + (column - 1);
  }
  int width_;
  int height_;
  std::vector<Cell> cells_;
};

struct ScreenSize {
  int width = 80;
  int height = 25;
};

/// A 1-based (row, column) place on the screen. The output column may be
/// one past the last column (a line break is due there).
struct ScreenPosition {
  int row = 1;
  int column = 1;
  friend bool operator==(const ScreenPosition&, const ScreenPosition&) = default;
};

class Terminal {
 public:
  virtual ~Terminal() = default;

  /// True when standard output is the interactive console (a terminal).
  virtual bool OutputIsConsole() const = 0;
  /// True when standard input is the interactive console (a terminal).
  virtual bool InputIsConsole() const = 0;
  /// The console's size, each side capped at 255; 80 x 25 when standard
  /// output is not the console.
  virtual ScreenSize Size() const = 0;

  /// Brings the view up to date with `grid`, the hidden cursor left at
  /// `output` (the output position). With `urgent` false the terminal may
  /// skip the frame when it drew one only a few tens of milliseconds ago;
  /// with `urgent` true it draws now. The first frame takes over the whole
  /// screen. The cursor stays hidden while the program runs.
  virtual void ShowScreen(const ScreenGrid& grid, ScreenPosition output, bool urgent) = 0;
  /// Sounds the bell.
  virtual void Bell() = 0;

  /// Bytes of the redirected stream, in order, to standard output. The
  /// terminal may hold them back for a moment (about a tenth of a second at
  /// most) but never reorders or drops them, except that failures and short
  /// writes are not reported: those bytes are lost.
  virtual void WriteStream(const std::uint8_t* bytes, std::size_t count) = 0;
  /// The same for `bytes` followed by a line end (CR LF), in one call.
  virtual void WriteStreamLine(const std::uint8_t* bytes, std::size_t count) {
    static constexpr std::uint8_t kLineEnd[] = {0x0D, 0x0A};
    WriteStream(bytes, count);
    WriteStream(kLineEnd, sizeof kLineEnd);
  }
  /// Hands every stream byte held back to standard output now.
  virtual void FlushStream() = 0;

  /// The key prompt's pieces.
  virtual void PauseBeforePrompt() = 0;
  virtual void DiscardTypedKeys() = 0;
  virtual void WaitForKey() = 0;

  /// Hands over held-back stream bytes, shows the cursor at `output`
  /// (clamped to the screen) when a frame was ever drawn, resets the
  /// colours, and puts back the terminal modes and signal dispositions that
  /// were changed at start. Calling it again does no harm.
  virtual void Restore(ScreenPosition output) = 0;
};

}  // namespace trijam
