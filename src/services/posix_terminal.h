// PosixTerminal: the console on a Linux host. The interactive console is
// the terminal on standard output; its size comes from TIOCGWINSZ, each side
// capped at 255. When standard output is not a terminal, the console is
// redirected: the size is 80 x 25, frames are never drawn (no terminal is
// touched, /dev/tty neither), and the stream goes to standard output.
//
// Escape sequences sent (ECMA-48), on the terminal's main screen:
//   ESC [ ? 25 l        hide the cursor (first frame)
//   ESC [ 0;37;40 m     light grey on black, the normal colour (first frame)
//   ESC [ 2 J           erase the whole screen (first frame)
//   ESC [ row ; col H   cursor to a cell before each changed span
//   ESC [ 0 m           colours back to the terminal's own (restore)
//   ESC [ ? 25 h        show the cursor (restore)
//   BEL                 the bell
// Bytes that are not printable ASCII show as their code page 437 glyph in a
// UTF-8 locale (0xFF as a no-break space), else as "?"; NUL always shows as
// a blank.
//
// Frames: the terminal keeps what it last showed and sends only the cells
// that changed, at most every kFrameInterval while printing goes on, and at
// once when asked to be urgent.
//
// Stream: bytes are held in a buffer and handed to standard output when it
// fills, when FlushStream or Restore is called, and at the latest
// kStreamDelay after the first held byte (a one-shot interval timer whose
// SIGALRM handler writes them out), so no byte waits longer even when the
// program stops printing. While a redirected run holds bytes, SIGALRM may
// therefore interrupt a system call that does not restart (poll, nanosleep);
// such calls must retry on EINTR.
//
// Signals: from construction until Restore, SIGINT, SIGTERM, SIGHUP and
// SIGQUIT (unless ignored at start, as under nohup) put the terminal back
// as Restore does (colours reset, cursor shown, terminal modes restored),
// hand over held stream bytes, and end the process by the same signal.
// SIGTSTP (Ctrl-Z) puts the terminal back the same way before the process
// stops; on SIGCONT the cursor is hidden again, the raw key mode taken up
// again, and the next frame redraws the whole screen.
// SIGPIPE is ignored, so a closed pipe on standard output is a failed write,
// which is not reported. Restore puts every disposition back. Only one
// PosixTerminal may exist at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "services/terminal.h"

namespace trijam {

class PosixTerminal final : public Terminal {
 public:
  static constexpr std::chrono::milliseconds kFrameInterval{30};
  static constexpr std::chrono::milliseconds kStreamDelay{50};
  static constexpr std::chrono::milliseconds kPromptPause{150};

  /// Looks at `inputFd` and `outputFd` (standard input and output unless a
  /// test gives others), reads the size and installs the signal handlers.
  /// Frames that are not urgent come at most every `frameInterval`.
  explicit PosixTerminal(int inputFd = 0, int outputFd = 1,
                         std::chrono::nanoseconds frameInterval = kFrameInterval);
  /// Restores, when that has not happened yet.
  ~PosixTerminal() override;
  PosixTerminal(const PosixTerminal&) = delete;
  PosixTerminal& operator=(const PosixTerminal&) = delete;

  bool OutputIsConsole() const override { return outputIsTerminal_; }
  bool InputIsConsole() const override { return inputIsTerminal_; }
  ScreenSize Size() const override { return size_; }
  void ShowScreen(const ScreenGrid& grid, ScreenPosition output, bool urgent) override;
  void Bell() override;
  void WriteStream(const std::uint8_t* bytes, std::size_t count) override;
  void WriteStreamLine(const std::uint8_t* bytes, std::size_t count) override;
  void FlushStream() override;
  void PauseBeforePrompt() override;
  void DiscardTypedKeys() override;
  void WaitForKey() override;
  void Restore(ScreenPosition output) override;

 private:
  void HoldStream(const std::uint8_t* bytes, std::size_t count, bool lineEnd);
  void Draw(const ScreenGrid& grid, ScreenPosition output);
  void DrawSpan(const Cell* cells, int row, int first, int last);
  void MoveTo(int row, int column);
  void Send(const std::string& bytes);

  int inputFd_;
  int outputFd_;
  bool inputIsTerminal_;
  bool outputIsTerminal_;
  ScreenSize size_;
  bool restored_ = false;
  // The glyph bytes sent for each cell code.
  std::vector<std::string> glyphs_;
  // What the terminal shows, valid once the first frame has been drawn.
  bool drawn_ = false;
  std::vector<Cell> shown_;
  int shownWidth_ = 0;
  // Where the terminal's cursor is; row 0 when not known.
  int cursorRow_ = 0;
  int cursorColumn_ = 0;
  ScreenPosition lastOutput_;        // the output position of the last frame
  std::int64_t lastFrameNanos_ = 0;  // coarse monotonic time of the last frame
  std::int64_t frameIntervalNanos_;
  std::string frame_;  // the bytes of the frame being built
};

}  // namespace trijam
