// HeldOutput: the one owner, on a Linux host, of everything the program
// holds before it reaches the OS: the run of file writes held behind
// (write-behind, posix_write_behind.h), the stream bytes held for standard
// output (up to kStreamCapacity, while the output is redirected), and the
// deferred frame (a change of the screen not drawn yet). It alone writes
// them, and the held file writes always first, so that nothing the screen
// or the stream shows says more than the files hold.
//
// When it flushes:
//   - The held file writes: before every host call of the file layer but a
//     write it holds and a read served from a read-ahead (the calls come
//     through WriteBehindHostFiles), and before every write to standard
//     output (a frame, the stream, the fatal report among them).
//   - The held stream: when the next bytes do not fit, on FlushStream, and
//     at the first step once kStreamDelay has passed since its first byte.
//   - The deferred frame: at the first step once the frame spacing has
//     passed, and at once after a resize or a continue.
//   - Everything: before every wait (BeforeWait), before a stop, and at every
//     end (Detach, exit, an ending signal).
//
// Signals (posix_signals.h): the handlers set flags; the owner acts on them
// at each step (Step: every host call, every print), before the one wait
// blocks, and when a system call is interrupted (AtInterruption; a write to
// standard output acts at once). An ending signal: everything held is
// written, the terminal put back (colours, cursor, modes) and the process
// ends by the signal. SIGTSTP: the same without ending, then the stop; on
// continue the modes are taken up again and the whole screen is drawn
// again. Those writes cannot wait for a reader: they write what the
// descriptor takes at once, a piece at a time; one that blocks all the same
// is given up when it has made no progress for kStalledWrite, and every one
// once kPutBackTime has passed, without ever changing the descriptor's
// flags (it may be shared with other processes). A terminal that takes
// nothing may have had its output stopped (Ctrl-S): it is let go on and
// given kStalledWrite, so the cursor shown is not lost.
//
// A synchronous fault (posix_signals.h) cannot wait for a step: its routine
// writes the held file writes where they belong (pwrite), shows the cursor
// if a frame hid it and puts the terminal modes back. It leaves the held
// stream, whose writes may have to wait for a reader.
//
// `heldOutput` is the one object of the process; every call but the fault
// routine comes on the main thread.
#pragma once

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "services/control_bytes.h"
#include "services/forwarding_host_files.h"
#include "services/posix_host_files.h"
#include "services/posix_signals.h"
#include "services/posix_write_behind.h"

namespace trijam {

/// What the owner asks of the terminal that draws the frames.
class DeferredFrameDrawer {
 public:
  /// Draws the screen now; the drawing calls FrameDrawn.
  virtual void DrawDeferredFrame() = 0;
  /// The terminal may show anything now (after a continue; `resized`: its
  /// window changed too). Whether a frame must then be drawn at once.
  virtual bool ScreenLost(bool resized) = 0;

 protected:
  ~DeferredFrameDrawer() = default;
};

class HeldOutput {
 public:
  static constexpr std::size_t kStreamCapacity = std::size_t{64} * 1024;
  static constexpr std::chrono::milliseconds kStreamDelay{50};
  static constexpr std::chrono::milliseconds kStalledWrite{15};
  static constexpr std::chrono::milliseconds kPutBackTime{50};

  constexpr HeldOutput() = default;
  HeldOutput(const HeldOutput&) = delete;
  HeldOutput& operator=(const HeldOutput&) = delete;

  // --- Standard output and the signals -----------------------------------

  /// Takes standard output at `fd`, with its frames drawn by `drawer` (null
  /// when the output is redirected) and its stream held when `holdStream`,
  /// shown as a terminal that takes it as plain text shows it when
  /// `streamOnTerminal`; installs the signal handlers, SIGWINCH watched when
  /// there is a drawer. One at a time: std::logic_error otherwise.
  void Attach(int fd, DeferredFrameDrawer* drawer, bool holdStream, bool streamOnTerminal);
  /// Every end, once the terminal has written its last bytes: flushes what
  /// is held, puts back the signal dispositions, and acts on an ending
  /// signal or a stop that came (the process ends or stops by it). Stream
  /// bytes written afterwards go out at once.
  void Detach();

  // --- Steps ----------------------------------------------------------------

  /// The cheap check of every step: acts on the signal flags and flushes
  /// what has come due, at the cost of one load when nothing has.
  void Step() {
    if (signalFlags.attention.load(std::memory_order_relaxed)) CatchUp(false);
  }
  /// Before a host call of the file layer: a step, then the held file writes.
  void BeforeHostCall() {
    Step();
    files_.Flush();
  }
  /// Before the program blocks: a step, then everything held is flushed, the
  /// deferred frame drawn.
  void BeforeWait() { CatchUp(true); }
  /// Acts on an ending signal or a stop, and notes what the other flags say,
  /// without flushing anything that is merely due.
  void TakeSignals();
  /// A system call was interrupted by a signal: acts on an ending signal or
  /// a stop.
  void AtInterruption();

  // --- File writes held behind -------------------------------------------

  /// WriteBehindRun::Hold of the one run.
  int HoldFileWrite(int fd, const std::uint8_t* data, std::size_t size) {
    return files_.Hold(fd, data, size);
  }
  /// WriteBehindRun::Release of the one run.
  int ReleaseFileWrites(int fd) { return files_.Release(fd); }
  void FlushFileWrites() { files_.Flush(); }
  bool HoldsFileWrites() const { return files_.HoldsBytes(); }

  // --- The stream -------------------------------------------------------------

  /// Stream bytes for standard output (and CR LF after them when `lineEnd`),
  /// held while the stream is held, else written at once. The common case,
  /// bytes that fit while the stream's timer runs and no signal flag is up,
  /// is a copy.
  void WriteStream(const std::uint8_t* bytes, std::size_t count, bool lineEnd) {
    const std::size_t total = count + (lineEnd ? sizeof kCrLf : 0);
    if (!streamHeldAsIs_ || !streamTimerStarted_ || total > kStreamCapacity - filled_ ||
        signalFlags.attention.load(std::memory_order_relaxed)) {
      WriteStreamWithCare(bytes, count, lineEnd);
      return;
    }
    std::memcpy(stream_ + filled_, bytes, count);
    if (lineEnd) std::memcpy(stream_ + filled_ + count, kCrLf, sizeof kCrLf);
    filled_ += total;
  }
  /// Writes the held stream bytes now.
  void FlushStream();

  // --- Frames -----------------------------------------------------------------

  /// Writes a frame's bytes (or the bell's, or the terminal's restore) to
  /// standard output now, after the held file writes.
  void WriteFrame(const char* bytes, std::size_t count);
  /// The terminal holds a change it has not drawn: it is drawn when due.
  void DeferFrame() { frameDeferred_ = true; }
  /// Whether a frame that is not urgent may be deferred now: the frame
  /// spacing has not passed and the screen was not lost.
  bool FrameMayWait() const { return !frameDue_ && !frameAtOnce_; }
  /// A frame was drawn: nothing is deferred, and the next is due `spacing`
  /// from now.
  void FrameDrawn(std::chrono::nanoseconds spacing);
  /// Whether a frame has hidden the cursor, so that a stop, a signal's end
  /// or a fault shows it again (and resets the colours).
  void SetCursorHidden(bool hidden) { cursorHidden_.store(hidden); }

 private:
  enum class Output { kNone, kFrame, kStream };
  // A write to standard output that an ending signal interrupted.
  struct InFlight {
    Output kind;
    const char* bytes;
    std::size_t count;
  };
  class PuttingBack;

  static void AtExit();
  static void PutBackAfterFault();

  void CatchUp(bool beforeWait);
  void ReleaseFileRun();
  [[gnu::noinline]] void WriteStreamWithCare(const std::uint8_t* bytes, std::size_t count,
                                             bool lineEnd);
  void WriteStreamNow(const std::uint8_t* bytes, std::size_t count);
  void StoreHeldStream(const std::uint8_t* bytes, std::size_t count, bool lineEnd);
  std::size_t WriteOut(const char* bytes, std::size_t count, Output kind);
  bool KeepWritingAfterInterruption(Output kind, const char* rest, std::size_t left);
  bool RoomWhilePuttingBack();
  bool KeepPuttingBack();
  bool FrameWaits() const { return drawer_ != nullptr && (frameDeferred_ || frameAtOnce_); }
  void ShowCursor(bool cutShort);
  void StopForSignal(Output inFlight);
  [[noreturn]] void EndBySignal(const InFlight* inFlight);

  WriteBehindRun files_;

  // Standard output, from Attach on.
  int fd_ = 1;
  bool outputIsTerminal_ = false;
  bool attached_ = false;
  DeferredFrameDrawer* drawer_ = nullptr;  // null while the output is redirected or detached

  // The stream: bytes [flushed_, filled_) of stream_ are held.
  bool streamHeld_ = false;          // stream bytes are held: redirected, not yet detached
  bool streamOnTerminal_ = false;    // they go to a terminal that takes them as plain text
  bool streamHeldAsIs_ = false;      // held, and copied as they are: to a file, pipe or device
  bool streamTimerStarted_ = false;  // held stream bytes wait for the timer
  bool streamDue_ = false;           // kStreamDelay has passed since the first held byte
  std::size_t filled_ = 0;
  std::size_t flushed_ = 0;
  char stream_[kStreamCapacity] = {};

  // The deferred frame.
  bool frameDeferred_ = false;  // the terminal holds a change not drawn yet
  bool frameDue_ = false;       // the frame spacing has passed since the last frame
  bool frameAtOnce_ = false;    // the terminal may show anything: a frame must come at once
  bool frameCutShort_ = false;  // a frame's write was given up: an escape sequence may be cut
  std::atomic<bool> frameWriting_{false};  // for the fault routine
  std::atomic<bool> cursorHidden_{false};

  // While a stop or a signal's end writes (PuttingBack): its writes are bounded.
  bool puttingBack_ = false;
  bool outputRestarted_ = false;
  timespec putBackStarted_{};
  timespec lastProgress_{};
};

extern HeldOutput heldOutput;

/// Whether WriteBehindHostFiles holds writes back where it may.
enum class WriteBehind { kOff, kOn };

/// The file layer's calls on a Linux host: PosixHostFiles, with the writes
/// to a regular file opened here for writing, on a file system that
/// preallocates for real, held behind in the owner's run where it may
/// (posix_write_behind.h); every other Write is one write(2) at once, so a
/// write fails exactly where it would without write-behind. Every call is a
/// step of the owner, and every call but a held Write and a Read served from
/// the read-ahead first flushes the held file writes. Close, Truncate and
/// GiveBack of the run's own handle also free the preallocation not
/// written. A failure met when the run is written later is reported by the
/// next Write or Close of its handle.
class WriteBehindHostFiles final : public ForwardingHostFiles {
 public:
  /// `files` must outlive this object.
  explicit WriteBehindHostFiles(PosixHostFiles& files, WriteBehind writeBehind = WriteBehind::kOn);
  /// Writes what it holds and frees the preallocations; closes no handle.
  ~WriteBehindHostFiles() override;
  WriteBehindHostFiles(const WriteBehindHostFiles&) = delete;
  WriteBehindHostFiles& operator=(const WriteBehindHostFiles&) = delete;

  int Open(const std::string& path, HostOpenMode mode, HostOpenOptions options,
           int& handle) override;
  int Read(int handle, std::uint8_t* buffer, std::size_t size, std::size_t& got) override;
  int Write(int handle, const std::uint8_t* data, std::size_t size, std::size_t& written) override;
  int GiveBack(int handle, std::size_t count) override;
  int Truncate(int handle) override;
  int Close(int handle) override;

 protected:
  void BeforeEachCall() override { heldOutput.BeforeHostCall(); }

 private:
  // What write-behind knows of a handle, by its number.
  enum class Holding : std::uint8_t {
    kNone,          // never held
    kMayHold,       // its writes may be held
    kPreallocated,  // no longer held, but a preallocation may be left to free
  };
  Holding& HoldingOf(int handle);

  PosixHostFiles& files_;
  WriteBehind writeBehind_;
  std::vector<Holding> holdings_;
};

}  // namespace trijam
