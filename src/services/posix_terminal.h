// PosixTerminal: the console on a Linux host. The interactive console is
// the terminal on standard output, unless its TERM is "dumb" (a terminal that
// cannot address cells, such as an editor's shell buffer). When standard
// output is not the console, it is redirected: frames are never drawn (no
// terminal is touched, /dev/tty neither) and the stream goes to standard
// output.
//
// Size: the model's size is read at start from TIOCGWINSZ, each side capped
// at 255; it is 80 x 25 when the output is redirected, and also when the
// terminal is smaller than 2 columns or 6 rows, the least that the program
// positions at, so that a run converts the same on any terminal. The
// terminal shows the top-left part of the model that fits its window; a
// window resized later shows the same model, clipped to its new size.
//
// Escape sequences sent (ECMA-48), on the terminal's main screen:
//   ESC [ ? 25 l        hide the cursor (first frame, and every full frame)
//   ESC [ 0;37;40 m     light grey on black, the normal colour (full frame)
//   ESC [ 2 J           erase the whole screen (full frame)
//   ESC [ row ; col H   cursor to a cell before each changed span
//   ESC [ 0 m           colours back to the terminal's own (restore)
//   ESC [ ? 25 h        show the cursor (restore)
//   CAN (0x18)          cancels an escape sequence cut short (a stop, a signal's end)
//   BEL                 the bell
// Bytes that are not printable ASCII show as their code page 437 glyph in a
// UTF-8 locale (0xFF as a no-break space), else as "?"; NUL always shows as
// a blank.
//
// Frames: the terminal keeps what it last showed and sends only the cells
// that changed, at most every frameInterval while printing goes on, at once
// when asked to be urgent. A frame that must wait is the deferred frame:
// the owner of held output (posix_held_output.h) says when it is drawn (the
// spacing has passed, before the program waits, at a stop or a signal's
// end; no clock is read per print). After a resize or a continue the next
// frame, which then comes at once, erases the terminal and draws the whole
// model again.
//
// Echo: while the console is on the terminal, the terminal does not echo
// typed keys (line editing and the signal keys stay on); the key prompt reads
// its key with line editing off as well. Both go through the registry of
// posix_terminal_modes.h, so every end and every stop puts them back.
//
// Stream: the bytes go to the owner of held output, which holds them for a
// moment when the output is redirected (posix_held_output.h). To a file,
// pipe or device they go as they are; a terminal that takes the stream as
// plain text (TERM=dumb) gets "?" for every byte that would act on it
// instead of showing: the control bytes other than CR, LF and the tab, and
// DEL.
//
// Every byte for standard output, frames and stream alike, is written by
// the owner, after the file writes it holds; so are the bytes that put the
// terminal back at a stop, a signal's end or a fault (CAN, then the colours
// reset and the cursor shown). Restore puts every signal disposition back.
// Only one PosixTerminal may exist at a time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "services/posix_held_output.h"
#include "services/terminal.h"

namespace trijam {

class PosixTerminal final : public Terminal, private DeferredFrameDrawer {
 public:
  static constexpr std::chrono::milliseconds kFrameInterval{30};
  static constexpr std::chrono::milliseconds kPromptPause{150};
  /// The least the terminal must have to show the model at its own size.
  static constexpr int kLeastColumns = 2;
  static constexpr int kLeastRows = 6;

  /// Looks at `inputFd` and `outputFd` (standard input and output unless a
  /// test gives others) and at TERM, reads the size, turns the echo off and
  /// attaches the output to the owner of held output, which installs the
  /// signal handlers. Frames that are not urgent come at most
  /// every `frameInterval`.
  explicit PosixTerminal(int inputFd = 0, int outputFd = 1,
                         std::chrono::nanoseconds frameInterval = kFrameInterval);
  /// Restores, when that has not happened yet.
  ~PosixTerminal() override;
  PosixTerminal(const PosixTerminal&) = delete;
  PosixTerminal& operator=(const PosixTerminal&) = delete;

  bool OutputIsConsole() const override { return outputIsConsole_; }
  bool InputIsConsole() const override { return inputIsTerminal_; }
  ScreenSize Size() const override { return size_; }
  void ShowScreen(const ScreenGrid& grid, ScreenPosition output, bool urgent) override;
  const std::atomic<bool>* DeferredFrameFlag() const override;
  void Bell() override;
  void WriteStream(const std::uint8_t* bytes, std::size_t count) override;
  void WriteStreamLine(const std::uint8_t* bytes, std::size_t count) override;
  void FlushStream() override;
  void PauseBeforePrompt() override;
  void DiscardTypedKeys() override;
  void WaitForKey() override;
  void Restore(ScreenPosition output) override;

 private:
  void DrawDeferredFrame() override;
  bool ScreenLost(bool resized) override;
  [[gnu::noinline]] void Draw();
  void DrawSpan(const Cell* cells, int row, int first, int last);
  void MoveTo(int row, int column);
  void Send(const std::string& bytes);

  int inputFd_;
  int outputFd_;
  bool inputIsTerminal_;
  bool outputIsConsole_;
  ScreenSize window_;  // the terminal's window now, as far as it is known
  ScreenSize size_;    // the model's, fixed at start
  bool restored_ = false;
  // The glyph bytes sent for each cell code.
  std::vector<std::string> glyphs_;
  // The model shown last; it lives as long as the console, which restores
  // the terminal before it goes.
  const ScreenGrid* grid_ = nullptr;
  ScreenPosition output_;    // the output position shown with it
  bool fullRedraw_ = false;  // the terminal may show anything: draw it all again
  // What the terminal shows, valid once the first frame has been drawn.
  bool drawn_ = false;
  std::vector<Cell> shown_;
  int shownWidth_ = 0;
  // Where the terminal's cursor is; row 0 when not known.
  int cursorRow_ = 0;
  int cursorColumn_ = 0;
  std::chrono::nanoseconds frameInterval_;
  std::string frame_;  // the bytes of the frame being built
};

}  // namespace trijam
