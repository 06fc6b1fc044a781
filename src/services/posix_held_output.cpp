#include "services/posix_held_output.h"

#include <limits.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "services/posix_terminal_modes.h"

namespace trijam {

HeldOutput heldOutput;

namespace {

// While putting back, the most written at once: what any pipe with room
// takes without waiting.
constexpr std::size_t kPutBackPiece = PIPE_BUF;

// CAN cancels an escape sequence cut short; then the colours reset and the
// cursor shown.
constexpr char kCancelAndShowCursor[] = "\x18\x1b[0m\x1b[?25h";

// What the stream shows of each byte on a terminal that takes it as plain
// text (TERM=dumb): the byte itself, or "?" for a byte that would act on the
// terminal instead of showing (a control byte other than the line ends CR
// and LF and the tab, and DEL).
constexpr std::array<char, 256> kShownOnTerminal = [] {
  std::array<char, 256> shown{};
  for (int code = 0; code < 256; ++code) {
    const bool acts =
        (code < 0x20 && code != kTab && code != kLineFeed && code != kCarriageReturn) ||
        code == 0x7F;
    shown[code] = acts ? '?' : char(code);
  }
  return shown;
}();

// Copies `count` stream bytes to `place`, as they are or as a terminal that
// takes the stream as plain text shows them.
void CopyStreamBytes(char* place, const std::uint8_t* bytes, std::size_t count, bool onTerminal) {
  if (!onTerminal) {
    std::memcpy(place, bytes, count);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) place[i] = kShownOnTerminal[bytes[i]];
}

// Lets a terminal's output flow again when it was stopped, by the stop key
// (Ctrl-S) or by tcflow. TCOON alone restarts only output that tcflow
// stopped; after a TCOOFF it restarts output stopped by the key as well.
// Async-signal-safe.
void RestartOutput(int fd) {
  tcflow(fd, TCOOFF);
  tcflow(fd, TCOON);
}

timespec Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

std::chrono::nanoseconds Since(const timespec& then, const timespec& now) {
  return std::chrono::seconds(now.tv_sec - then.tv_sec) +
         std::chrono::nanoseconds(now.tv_nsec - then.tv_nsec);
}

// For the fault routine: shows the cursor with the few bytes that a
// terminal with any room takes without waiting, after letting a stopped
// output go on. Async-signal-safe; never waits for long.
void ShowCursorFromFaultHandler(int fd, bool isTerminal, bool frameWriting) {
  const char* bytes = kCancelAndShowCursor + (frameWriting ? 0 : 1);
  std::size_t count = std::strlen(bytes);
  pollfd room{fd, POLLOUT, 0};
  if (::poll(&room, 1, 0) == 0 && isTerminal) {
    RestartOutput(fd);
    ::poll(&room, 1, int(HeldOutput::kStalledWrite.count()));
  }
  if ((room.revents & POLLOUT) == 0) return;
  while (count > 0) {
    const ssize_t written = ::write(fd, bytes, count);
    if (written <= 0) return;
    bytes += written;
    count -= std::size_t(written);
  }
}

}  // namespace

// The writes of a stop or a signal's end: bounded, with the wake-up tick
// interrupting every write that blocks.
class HeldOutput::PuttingBack {
 public:
  explicit PuttingBack(HeldOutput& owner) : owner_(owner), outer_(owner.puttingBack_) {
    if (outer_) return;
    owner_.puttingBack_ = true;
    owner_.outputRestarted_ = false;
    owner_.putBackStarted_ = owner_.lastProgress_ = Now();
    StartWakeTick();
  }
  ~PuttingBack() {
    if (outer_) return;
    StopTimer();
    owner_.puttingBack_ = false;
  }
  PuttingBack(const PuttingBack&) = delete;
  PuttingBack& operator=(const PuttingBack&) = delete;

 private:
  HeldOutput& owner_;
  bool outer_;
};

// --- Standard output and the signals -------------------------------------

void HeldOutput::Attach(int fd, DeferredFrameDrawer* drawer, bool holdStream,
                        bool streamOnTerminal) {
  if (attached_) throw std::logic_error("standard output is attached already");
  // Registered once per process, whatever number of terminals it makes.
  static const bool kAtExitRegistered = std::atexit(AtExit) == 0;
  (void)kAtExitRegistered;
  fd_ = fd;
  outputIsTerminal_ = isatty(fd) == 1;
  drawer_ = drawer;
  streamHeld_ = holdStream;
  streamOnTerminal_ = streamOnTerminal;
  streamHeldAsIs_ = holdStream && !streamOnTerminal;
  streamTimerStarted_ = streamDue_ = false;
  filled_ = flushed_ = 0;
  frameDeferred_ = frameDue_ = frameAtOnce_ = frameCutShort_ = false;
  cursorHidden_.store(false);
  attached_ = true;
  InstallSignalHandlers(PutBackAfterFault, drawer != nullptr);
}

// A signal that came before is acted on with the handlers still in place.
// RemoveSignalHandlers stops the timer before it puts the dispositions
// back, with no signal blocked, so no tick of it can be left for the
// standard action of SIGALRM; an ending signal or a stop that comes while
// they go back is acted on after, by its own standard action.
void HeldOutput::Detach() {
  if (!attached_) return;
  FlushStream();
  drawer_ = nullptr;
  streamHeld_ = streamHeldAsIs_ = false;
  TakeSignals();
  attached_ = false;
  RemoveSignalHandlers();
  if (const int ending = signalFlags.ending.exchange(0); ending != 0) {
    ReleaseFileRun();
    PutBackAllTerminalModes();
    EndProcessBy(ending);
  }
  if (signalFlags.stop.exchange(false)) {
    files_.Flush();
    StopTimer();
    raise(SIGTSTP);
  }
}

// A process that ends through exit() without detaching still writes what is
// held, the files first.
void HeldOutput::AtExit() {
  heldOutput.ReleaseFileRun();
  if (heldOutput.attached_) heldOutput.FlushStream();
}

void HeldOutput::PutBackAfterFault() {
  heldOutput.files_.FlushFromFaultHandler();
  if (heldOutput.cursorHidden_.load()) {
    const int savedErrno = errno;
    ShowCursorFromFaultHandler(heldOutput.fd_, heldOutput.outputIsTerminal_,
                               heldOutput.frameWriting_.load());
    errno = savedErrno;
  }
  SuspendTerminalModes();
}

// Every end: the run written, and its preallocation freed.
void HeldOutput::ReleaseFileRun() {
  if (files_.Owner() >= 0) files_.Release(files_.Owner());
}

// --- Steps -----------------------------------------------------------------

void HeldOutput::TakeSignals() {
  if (puttingBack_ || !TakeSignalFlag(signalFlags.attention)) return;
  if (signalFlags.ending.load(std::memory_order_relaxed) != 0) EndBySignal(nullptr);
  if (TakeSignalFlag(signalFlags.stop)) StopForSignal(Output::kNone);
  if (TakeSignalFlag(signalFlags.timerExpired)) {
    frameDue_ = true;
    streamDue_ = true;
    streamTimerStarted_ = false;
  }
  if (TakeSignalFlag(signalFlags.continued)) {
    ResumeTerminalModes();
    if (drawer_ != nullptr && drawer_->ScreenLost(false)) frameAtOnce_ = true;
  }
  if (TakeSignalFlag(signalFlags.resized)) {
    if (drawer_ != nullptr && drawer_->ScreenLost(true)) frameAtOnce_ = true;
  }
}

void HeldOutput::AtInterruption() {
  if (puttingBack_) return;
  if (signalFlags.ending.load(std::memory_order_relaxed) != 0) EndBySignal(nullptr);
  if (TakeSignalFlag(signalFlags.stop)) StopForSignal(Output::kNone);
}

void HeldOutput::CatchUp(bool beforeWait) {
  TakeSignals();
  if (beforeWait) files_.Flush();
  if (drawer_ != nullptr) {
    if (frameAtOnce_ || (frameDeferred_ && (beforeWait || frameDue_))) drawer_->DrawDeferredFrame();
  } else if ((beforeWait || streamDue_) && flushed_ < filled_) {
    FlushStream();
  }
}

// --- The stream ------------------------------------------------------------

// Writing the buffer out first when the bytes do not fit, taking the signal
// flags, and starting the stream's timer; and for a terminal that takes the
// stream as plain text, the bytes as it shows them.
void HeldOutput::WriteStreamWithCare(const std::uint8_t* bytes, std::size_t count, bool lineEnd) {
  const std::size_t total = count + (lineEnd ? sizeof kCrLf : 0);
  const bool holding = streamHeld_;
  if (holding && signalFlags.attention.load(std::memory_order_relaxed)) CatchUp(false);
  if (!holding || total > kStreamCapacity - filled_) {
    if (holding) FlushStream();
    if (!holding || total >= kStreamCapacity) {
      // Nothing is held back once detached (or when the console is on the
      // terminal), nor bytes that fill the buffer by themselves.
      WriteStreamNow(bytes, count);
      if (lineEnd) WriteOut(kCrLfText.data(), kCrLfText.size(), Output::kStream);
      return;
    }
  }
  StoreHeldStream(bytes, count, lineEnd);
  if (!streamTimerStarted_) {
    StartTimer(kStreamDelay, false);
    streamTimerStarted_ = true;
    streamDue_ = false;
  }
}

void HeldOutput::StoreHeldStream(const std::uint8_t* bytes, std::size_t count, bool lineEnd) {
  CopyStreamBytes(stream_ + filled_, bytes, count, streamOnTerminal_);
  if (lineEnd) std::memcpy(stream_ + filled_ + count, kCrLf, sizeof kCrLf);
  filled_ += count + (lineEnd ? sizeof kCrLf : 0);
}

// Stream bytes straight to standard output: as they are, or as a terminal
// that takes the stream as plain text shows them, a piece at a time.
void HeldOutput::WriteStreamNow(const std::uint8_t* bytes, std::size_t count) {
  if (!streamOnTerminal_) {
    WriteOut(reinterpret_cast<const char*>(bytes), count, Output::kStream);
    return;
  }
  char shown[1024];
  while (count > 0) {
    const std::size_t piece = std::min(count, sizeof shown);
    CopyStreamBytes(shown, bytes, piece, true);
    WriteOut(shown, piece, Output::kStream);
    bytes += piece;
    count -= piece;
  }
}

// A stop keeps what it could not write, for the run to write once it goes
// on; anything else that is not written is lost, as the stream allows.
void HeldOutput::FlushStream() {
  if (flushed_ < filled_) {
    const std::size_t held = filled_ - flushed_;
    const std::size_t written = WriteOut(stream_ + flushed_, held, Output::kStream);
    if (puttingBack_ && written < held) {
      flushed_ += written;
      return;
    }
  }
  filled_ = flushed_ = 0;
  streamDue_ = false;
}

// --- Frames ----------------------------------------------------------------

void HeldOutput::WriteFrame(const char* bytes, std::size_t count) {
  WriteOut(bytes, count, Output::kFrame);
}

// The wake-up tick of a stop or a signal's end keeps the timer until they
// are done.
void HeldOutput::FrameDrawn(std::chrono::nanoseconds spacing) {
  frameDeferred_ = frameDue_ = frameAtOnce_ = false;
  if (puttingBack_) return;
  StartTimer(spacing, false);
  signalFlags.timerExpired.store(false);  // an earlier start's, if any
}

// --- Writing standard output -------------------------------------------------

// All of `count` bytes unless the descriptor fails (the rest is then lost,
// as the stream and the frames allow) or a stop or a signal's end gives the
// write up. The held file writes go first. A descriptor that someone left
// non-blocking is waited for.
std::size_t HeldOutput::WriteOut(const char* bytes, std::size_t count, Output kind) {
  files_.Flush();
  if (kind == Output::kFrame) frameWriting_.store(true);
  std::size_t done = 0;
  while (done < count) {
    if (puttingBack_ && !RoomWhilePuttingBack()) break;
    // While putting back, no more than a pipe with any room takes at once.
    const std::size_t piece = puttingBack_ ? std::min(count - done, kPutBackPiece) : count - done;
    const ssize_t written = ::write(fd_, bytes + done, piece);
    if (written > 0) {
      done += std::size_t(written);
      if (puttingBack_) lastProgress_ = Now();
      continue;
    }
    if (written < 0 && errno == EAGAIN) {
      pollfd room{fd_, POLLOUT, 0};
      const int ready = ::poll(&room, 1, puttingBack_ ? int(kWakeTick.count()) : -1);
      if (ready > 0) continue;
      if (ready < 0 && errno != EINTR) break;
    } else if (written == 0 || errno != EINTR) {
      break;
    }
    if (!KeepWritingAfterInterruption(kind, bytes + done, count - done)) break;
  }
  if (kind == Output::kFrame) {
    frameWriting_.store(false);
    if (done < count) frameCutShort_ = true;
  }
  return done;
}

// An ending signal ends the run here, with the rest of this write written
// first; a stop stops it here, and a frame cut by a stop is not written on,
// as the whole screen is drawn again after it.
bool HeldOutput::KeepWritingAfterInterruption(Output kind, const char* rest, std::size_t left) {
  if (puttingBack_) return KeepPuttingBack();
  if (signalFlags.ending.load(std::memory_order_relaxed) != 0) {
    const InFlight inFlight{kind, rest, left};
    EndBySignal(&inFlight);
  }
  if (!TakeSignalFlag(signalFlags.stop)) return true;
  StopForSignal(kind);
  return kind != Output::kFrame;
}

// What the descriptor takes now, and only that: the bytes of a stop or a
// signal's end never wait for a reader. A terminal that takes nothing may
// have had its output stopped (Ctrl-S): it is let go on, and given
// kStalledWrite to take the bytes.
bool HeldOutput::RoomWhilePuttingBack() {
  pollfd room{fd_, POLLOUT, 0};
  int ready = ::poll(&room, 1, 0);
  if (ready == 0 && outputIsTerminal_ && !outputRestarted_) {
    RestartOutput(fd_);
    outputRestarted_ = true;
    lastProgress_ = Now();
    ready = ::poll(&room, 1, int(kStalledWrite.count()));
  }
  return ready > 0;  // a hang-up or an error is for the write to meet
}

// A write that has made no progress for kStalledWrite is given up, on a
// terminal once its output has been let go on; so is every write once
// kPutBackTime has passed.
bool HeldOutput::KeepPuttingBack() {
  const timespec now = Now();
  if (Since(putBackStarted_, now) >= kPutBackTime) return false;
  if (Since(lastProgress_, now) < kStalledWrite) return true;
  if (!outputIsTerminal_ || outputRestarted_) return false;
  RestartOutput(fd_);
  outputRestarted_ = true;
  lastProgress_ = now;
  return true;
}

// --- Stops and ends ------------------------------------------------------------

void HeldOutput::ShowCursor(bool cutShort) {
  if (!cursorHidden_.load()) return;
  const bool cancel = cutShort || frameCutShort_;
  frameCutShort_ = false;
  const std::size_t skip = cancel ? 0 : 1;
  WriteOut(kCancelAndShowCursor + skip, sizeof kCancelAndShowCursor - 1 - skip, Output::kFrame);
}

// The terminal is the user's while the program is stopped; on continue the
// program takes its modes up again and, at its next step, draws the whole
// screen again. A write that the stop interrupted goes on afterwards.
void HeldOutput::StopForSignal(Output inFlight) {
  {
    const PuttingBack putBack(*this);
    files_.Flush();
    if (inFlight == Output::kNone) {
      FlushStream();
      if (FrameWaits()) drawer_->DrawDeferredFrame();
    }
    ShowCursor(inFlight == Output::kFrame);
    SuspendTerminalModes();
  }
  if (signalFlags.ending.load(std::memory_order_relaxed) != 0) EndBySignal(nullptr);
  StopProcess();
  ResumeTerminalModes();
  // The timer was taken from whatever waited on it: what it would have made
  // due is due now.
  signalFlags.timerExpired.store(true);
  signalFlags.attention.store(true);
}

// Everything held is written, the files first; a write the signal
// interrupted is written on first, and only then the rest.
void HeldOutput::EndBySignal(const InFlight* inFlight) {
  const int signal = signalFlags.ending.load();
  {
    const PuttingBack putBack(*this);
    ReleaseFileRun();
    bool cutShort = false;
    if (inFlight != nullptr) {
      const std::size_t written = WriteOut(inFlight->bytes, inFlight->count, inFlight->kind);
      cutShort = inFlight->kind == Output::kFrame && written < inFlight->count;
    } else {
      FlushStream();
      if (FrameWaits()) drawer_->DrawDeferredFrame();
    }
    ShowCursor(cutShort);
    PutBackAllTerminalModes();
  }
  EndProcessBy(signal);
}

// --- WriteBehindHostFiles ------------------------------------------------------

WriteBehindHostFiles::WriteBehindHostFiles(PosixHostFiles& files, WriteBehind writeBehind)
    : ForwardingHostFiles(files), files_(files), writeBehind_(writeBehind) {}

WriteBehindHostFiles::~WriteBehindHostFiles() {
  for (std::size_t handle = 0; handle < holdings_.size(); ++handle) {
    if (holdings_[handle] == Holding::kNone) continue;
    heldOutput.ReleaseFileWrites(int(handle));
    FreePreallocationPastTheEnd(int(handle));
  }
}

WriteBehindHostFiles::Holding& WriteBehindHostFiles::HoldingOf(int handle) {
  static Holding stray = Holding::kNone;
  if (handle < 0) return stray = Holding::kNone;
  if (std::size_t(handle) >= holdings_.size()) holdings_.resize(std::size_t(handle) + 1);
  return holdings_[std::size_t(handle)];
}

int WriteBehindHostFiles::Open(const std::string& path, HostOpenMode mode, HostOpenOptions options,
                               int& handle) {
  const int error = ForwardingHostFiles::Open(path, mode, options, handle);
  if (error != 0) return error;
  const bool mayHold = writeBehind_ == WriteBehind::kOn && mode == HostOpenMode::kWriteOnly &&
                       files_.IsRegularFile(handle) && MayHoldWritesTo(handle);
  HoldingOf(handle) = mayHold ? Holding::kMayHold : Holding::kNone;
  return 0;
}

// A read served from the read-ahead reads nothing from the host, so what it
// hands out is what the host read last, with or without the writes held
// since; only a host read needs them in the file first.
int WriteBehindHostFiles::Read(int handle, std::uint8_t* buffer, std::size_t size,
                               std::size_t& got) {
  heldOutput.Step();
  if (heldOutput.HoldsFileWrites() && files_.ReadsFromHost(handle, size)) {
    heldOutput.FlushFileWrites();
  }
  return files_.Read(handle, buffer, size, got);
}

int WriteBehindHostFiles::Write(int handle, const std::uint8_t* data, std::size_t size,
                                std::size_t& written) {
  heldOutput.Step();
  Holding& holding = HoldingOf(handle);
  if (holding == Holding::kMayHold) {
    const int held = heldOutput.HoldFileWrite(handle, data, size);
    if (held == 0) {
      written = size;
      return 0;
    }
    if (held != kWriteThrough) holding = Holding::kPreallocated;
    if (held > 0) {
      written = 0;
      return held;
    }
  }
  heldOutput.FlushFileWrites();  // another handle's held writes go first
  return files_.Write(handle, data, size, written);
}

int WriteBehindHostFiles::GiveBack(int handle, std::size_t count) {
  if (const int error = heldOutput.ReleaseFileWrites(handle); error != 0) return error;
  return ForwardingHostFiles::GiveBack(handle, count);
}

int WriteBehindHostFiles::Truncate(int handle) {
  if (const int error = heldOutput.ReleaseFileWrites(handle); error != 0) return error;
  return ForwardingHostFiles::Truncate(handle);
}

// The preallocation is freed also when writes stopped being held (the file
// system may keep blocks a preallocation marked past the end, such as those
// XFS adds ahead of writes into a file that was preallocated).
int WriteBehindHostFiles::Close(int handle) {
  const int held = heldOutput.ReleaseFileWrites(handle);
  Holding& holding = HoldingOf(handle);
  if (holding != Holding::kNone) FreePreallocationPastTheEnd(handle);
  holding = Holding::kNone;
  const int closed = ForwardingHostFiles::Close(handle);
  return held != 0 ? held : closed;
}

}  // namespace trijam
