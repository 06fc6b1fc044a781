// Terminal: the host side of the console. The console model (console.h) is
// the truth about the screen; a Terminal shows it, tells the start-up facts
// (is standard output the console, its size), carries the redirected byte
// stream to standard output, and serves the key prompt. PosixTerminal is the
// real one; tests use a fake that records what it was given.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "services/control_bytes.h"
#include "services/screen_model.h"

namespace trijam {

struct ScreenSize {
  int width = 80;
  int height = 25;
};

class Terminal {
 public:
  virtual ~Terminal() = default;

  /// True when standard output is the interactive console (a terminal).
  virtual bool OutputIsConsole() const = 0;
  /// True when standard input is the interactive console (a terminal).
  virtual bool InputIsConsole() const = 0;
  /// The console's size at start, each side capped at 255; 80 x 25 when
  /// standard output is not the console, or when the terminal is too small
  /// for the places the program writes at (it then shows the top-left part).
  virtual ScreenSize Size() const = 0;

  /// Brings the view up to date with `grid`, the hidden cursor left at
  /// `output` (the output position). With `urgent` false the terminal may
  /// defer the frame when it drew one only a few tens of milliseconds
  /// ago, and draws it later from `grid` (at the latest before the program
  /// waits), so `grid` must stay alive until Restore; with `urgent` true it
  /// draws now. The first frame takes over the whole screen. The cursor
  /// stays hidden while the program runs.
  virtual void ShowScreen(const ScreenGrid& grid, ScreenPosition output, bool urgent) = 0;
  /// A flag that stays clear as long as a ShowScreen that is not urgent
  /// would only note the grid and the output place (a deferred frame); so
  /// while it is clear, of several such calls in a row only the last need
  /// be made. Null when every call must be made. Valid until the next
  /// ShowScreen.
  virtual const std::atomic<bool>* DeferredFrameFlag() const { return nullptr; }
  /// Sounds the bell.
  virtual void Bell() = 0;

  /// Bytes of the redirected stream, in order, to standard output. The
  /// terminal may hold them back for a moment (about a tenth of a second at
  /// most while the program works, none once it waits) but never reorders
  /// or drops them, except that failures and short writes are not reported:
  /// those bytes are lost. When standard output is a terminal after all
  /// (one that cannot address cells), a byte that would act on it is shown
  /// as "?" instead.
  virtual void WriteStream(const std::uint8_t* bytes, std::size_t count) = 0;
  /// The same for `bytes` followed by a line end (CR LF), in one call.
  virtual void WriteStreamLine(const std::uint8_t* bytes, std::size_t count) {
    WriteStream(bytes, count);
    WriteStream(kCrLf, sizeof kCrLf);
  }
  /// Hands every stream byte held back to standard output now.
  virtual void FlushStream() = 0;

  /// The key prompt's pieces.
  virtual void PauseBeforePrompt() = 0;
  virtual void DiscardTypedKeys() = 0;
  virtual void WaitForKey() = 0;

  /// Flushes the held-back stream bytes, shows the cursor at `output`
  /// (clamped to the screen) when a frame was ever drawn, resets the
  /// colours, and puts back the terminal modes and signal dispositions that
  /// were changed at start. Calling it again does no harm.
  virtual void Restore(ScreenPosition output) = 0;
};

}  // namespace trijam
