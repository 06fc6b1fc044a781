#include "services/posix_terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "services/control_bytes.h"
#include "services/posix_signals.h"
#include "services/posix_terminal_modes.h"
#include "services/posix_write_behind.h"

namespace trijam {
namespace {

constexpr int kMaxSide = 255;
constexpr ScreenSize kStandardSize{80, 25};
// Cells that stay the same between two changed ones are sent again rather
// than skipped with a cursor move when there are at most this many.
constexpr int kSpanGap = 4;

// The code page 437 glyphs of the codes that are not printable ASCII
// (0x00 to 0x1F, then 0x7F, then 0x80 to 0xFF).
constexpr char32_t kLowGlyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
constexpr char32_t kDeleteGlyph = 0x2302;
constexpr char32_t kHighGlyphs[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

std::string Utf8(char32_t code) {
  std::string bytes;
  if (code < 0x80) {
    bytes += char(code);
  } else if (code < 0x800) {
    bytes += char(0xC0 | (code >> 6));
    bytes += char(0x80 | (code & 0x3F));
  } else {
    bytes += char(0xE0 | (code >> 12));
    bytes += char(0x80 | ((code >> 6) & 0x3F));
    bytes += char(0x80 | (code & 0x3F));
  }
  return bytes;
}

// Whether the user's locale (LC_ALL, LC_CTYPE, LANG) encodes text as UTF-8;
// asked without changing the program's own locale.
bool LocaleIsUtf8() {
  locale_t locale = newlocale(LC_CTYPE_MASK, "", locale_t(0));
  if (locale == locale_t(0)) return false;
  const bool utf8 = std::strcmp(nl_langinfo_l(CODESET, locale), "UTF-8") == 0;
  freelocale(locale);
  return utf8;
}

std::vector<std::string> GlyphTable(bool utf8) {
  std::vector<std::string> glyphs(256);
  for (int code = 0; code < 256; ++code) {
    if (code >= 0x20 && code < 0x7F) {
      glyphs[code] = std::string(1, char(code));
    } else if (code == 0x00) {
      glyphs[code] = " ";  // the code page shows NUL as a blank, in any locale
    } else if (!utf8) {
      glyphs[code] = "?";
    } else if (code < 0x20) {
      glyphs[code] = Utf8(kLowGlyphs[code]);
    } else if (code == 0x7F) {
      glyphs[code] = Utf8(kDeleteGlyph);
    } else {
      glyphs[code] = Utf8(kHighGlyphs[code - 0x80]);
    }
  }
  return glyphs;
}

// Writes all of `count` bytes unless the descriptor fails; a failure loses
// the rest, as the stream's contract allows. A descriptor that someone left
// non-blocking is waited for. The file writes held back go first, so that
// nothing shown says more than the files hold.
void WriteAll(int fd, const char* bytes, std::size_t count) {
  HandOverHeldWrites();
  while (count > 0) {
    const ssize_t written = write(fd, bytes, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN) return;
      pollfd room{fd, POLLOUT, 0};
      if (poll(&room, 1, -1) < 0 && errno != EINTR) return;
      continue;
    }
    bytes += written;
    count -= std::size_t(written);
  }
}

// Everything the signal handlers need, in static storage, because a handler
// cannot reach the terminal object. The main program and the handlers share
// the stream buffer: the program appends beyond `filled` and publishes the
// new end; a handler writes out [flushed, filled) when the program is not
// writing it itself. No signal is held off while the program writes: it
// says what it is writing instead.
struct SharedState {
  static constexpr std::size_t kStreamCapacity = std::size_t{64} * 1024;
  int outputFd = 1;
  char stream[kStreamCapacity];
  std::atomic<std::size_t> filled{0};
  std::atomic<std::size_t> flushed{0};
  // The program is writing stream bytes (a handler must not write them a
  // second time), or a frame (a handler cancels the escape sequence it may
  // have cut short).
  std::atomic<bool> streamWriting{false};
  std::atomic<bool> frameWriting{false};
  // A frame has hidden the cursor and set the colours: a handler shows the
  // cursor and resets the colours.
  std::atomic<bool> cursorHidden{false};
  // Standard output is a terminal, whose output the user may have stopped.
  bool outputIsTerminal = false;
  bool active = false;
};

SharedState shared;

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

// Copies `count` bytes, and CR LF after them when `lineEnd`, into the held
// stream at `start`, where they fit (shown as on a terminal when
// `onTerminal`), and then counts them as held. The handlers run on this
// thread, so keeping the compiler from moving the stores and loads across
// each other is all the ordering they need.
void StoreHeldStream(std::size_t start, const std::uint8_t* bytes, std::size_t count, bool lineEnd,
                     bool onTerminal) {
  char* const place = shared.stream + start;
  CopyStreamBytes(place, bytes, count, onTerminal);
  if (lineEnd) std::memcpy(place + count, kCrLf, sizeof kCrLf);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  shared.filled.store(start + count + (lineEnd ? sizeof kCrLf : 0), std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

// Lets a terminal's output flow again when it was stopped, by the stop key
// (Ctrl-S) or by tcflow. TCOON alone restarts only output that tcflow
// stopped; after a TCOOFF it restarts output stopped by the key as well.
// Async-signal-safe.
void RestartOutput(int fd) {
  tcflow(fd, TCOOFF);
  tcflow(fd, TCOON);
}

// The handlers' writes take only what the descriptor takes now: a handler
// never waits for a reader. A terminal whose output is stopped (Ctrl-S)
// takes nothing at all, so the first write that finds no room on a terminal
// restarts its output and tries again: a run that a signal ends or stops
// never leaves the cursor hidden behind a stopped output. The descriptor's
// flags are put back after them.
class WritesWithoutWaiting {
 public:
  WritesWithoutWaiting(int fd, bool isTerminal)
      : fd_(fd), flags_(fcntl(fd, F_GETFL)), mayRestart_(isTerminal) {
    changed_ =
        flags_ >= 0 && (flags_ & O_NONBLOCK) == 0 && fcntl(fd, F_SETFL, flags_ | O_NONBLOCK) == 0;
  }
  ~WritesWithoutWaiting() {
    if (changed_) fcntl(fd_, F_SETFL, flags_);
  }
  WritesWithoutWaiting(const WritesWithoutWaiting&) = delete;
  WritesWithoutWaiting& operator=(const WritesWithoutWaiting&) = delete;

  /// How many of the bytes the descriptor took.
  std::size_t Write(const char* bytes, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
      const ssize_t written = write(fd_, bytes + done, count - done);
      if (written < 0 && errno == EINTR) continue;
      if (written < 0 && errno == EAGAIN && mayRestart_) {
        mayRestart_ = false;
        RestartOutput(fd_);
        continue;
      }
      if (written <= 0) break;
      done += std::size_t(written);
    }
    return done;
  }

 private:
  int fd_;
  int flags_;
  bool mayRestart_;
  bool changed_ = false;
};

// What a handler that stops or ends the process writes: the held stream
// bytes, then the colours reset and the cursor shown (after a CAN when a
// frame was cut short).
void PutTerminalBackFromHandler() {
  const int savedErrno = errno;
  {
    WritesWithoutWaiting out(shared.outputFd, shared.outputIsTerminal);
    if (!shared.streamWriting.load()) {
      const std::size_t filled = shared.filled.load();
      const std::size_t flushed = shared.flushed.load();
      if (flushed < filled) {
        shared.flushed.store(flushed + out.Write(shared.stream + flushed, filled - flushed));
      }
    }
    if (shared.cursorHidden.load()) {
      static constexpr char kCancelAndRestore[] = "\x18\x1b[0m\x1b[?25h";
      const std::size_t skip = shared.frameWriting.load() ? 0 : 1;
      out.Write(kCancelAndRestore + skip, sizeof kCancelAndRestore - 1 - skip);
    }
  }
  errno = savedErrno;
}

// A process that ends through exit() without reaching Restore still hands
// over the stream bytes held back.
void FlushAtExit() {
  if (!shared.active) return;
  shared.streamWriting.store(true);
  const std::size_t filled = shared.filled.load();
  const std::size_t flushed = shared.flushed.load();
  if (flushed < filled) WriteAll(shared.outputFd, shared.stream + flushed, filled - flushed);
  shared.flushed.store(filled);
  shared.streamWriting.store(false);
}

// An editor's shell buffer, say: a terminal that shows bytes but cannot
// place them in cells.
bool CannotAddressCells() {
  const char* term = std::getenv("TERM");
  return term != nullptr && std::strcmp(term, "dumb") == 0;
}

// The window's size in cells, 80 x 25 when the terminal does not tell.
ScreenSize WindowSize(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    return kStandardSize;
  }
  return {size.ws_col, size.ws_row};
}

ScreenSize ModelSize(ScreenSize window) {
  if (window.width < PosixTerminal::kLeastColumns || window.height < PosixTerminal::kLeastRows) {
    return kStandardSize;
  }
  return {std::min(window.width, kMaxSide), std::min(window.height, kMaxSide)};
}

void AppendNumber(std::string& out, int value) {
  char digits[8];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

// Room in the frame buffer, reserved at start, for what Restore sends, so
// that restoring never allocates.
constexpr std::size_t kRestoreRoom = 64;

}  // namespace

PosixTerminal::PosixTerminal(int inputFd, int outputFd, std::chrono::nanoseconds frameInterval)
    : inputFd_(inputFd),
      outputFd_(outputFd),
      inputIsTerminal_(isatty(inputFd) == 1),
      outputIsConsole_(isatty(outputFd) == 1 && !CannotAddressCells()),
      holdsStream_(!outputIsConsole_),
      streamOnTerminal_(!outputIsConsole_ && isatty(outputFd) == 1),
      holdsStreamAsIs_(holdsStream_ && !streamOnTerminal_),
      window_(outputIsConsole_ ? WindowSize(outputFd) : kStandardSize),
      size_(ModelSize(window_)),
      glyphs_(GlyphTable(LocaleIsUtf8())),
      frameInterval_(frameInterval) {
  if (shared.active) throw std::logic_error("only one PosixTerminal may exist at a time");
  frame_.reserve(kRestoreRoom);
  // Registered once per process, whatever number of terminals it makes.
  static const bool kFlushAtExitRegistered = std::atexit(FlushAtExit) == 0;
  (void)kFlushAtExitRegistered;
  shared.active = true;
  shared.outputFd = outputFd;
  shared.outputIsTerminal = isatty(outputFd) == 1;
  shared.filled.store(0);
  shared.flushed.store(0);
  shared.cursorHidden.store(false);
  InstallSignalHandlers(PutTerminalBackFromHandler, outputIsConsole_);
  SetHeldOutput(this);
  termios modes{};
  if (outputIsConsole_ && tcgetattr(outputFd, &modes) == 0) {
    // Keys typed during the run must not land in the screen's cells.
    modes.c_lflag &= ~tcflag_t(ECHO | ECHONL);
    ChangeTerminalModes(outputFd, modes);
  }
}

PosixTerminal::~PosixTerminal() {
  Restore(output_);
  shared.active = false;
}

void PosixTerminal::TakeSignalFlags() {
  if (!TakeSignalFlag(signalFlags.attention)) return;
  if (TakeSignalFlag(signalFlags.timerExpired)) {
    frameDue_ = true;
    streamDue_ = true;
    streamTimerStarted_ = false;
  }
  if (TakeSignalFlag(signalFlags.continued)) {
    ResumeTerminalModes();
    fullRedraw_ = drawn_;  // the shell has written over the screen meanwhile
  }
  if (TakeSignalFlag(signalFlags.resized)) {
    window_ = WindowSize(outputFd_);
    fullRedraw_ = drawn_;  // the terminal has moved what it showed
  }
}

void PosixTerminal::CatchUp(bool beforeWait) {
  TakeSignalFlags();
  if (restored_) return;
  if (outputIsConsole_) {
    if (grid_ != nullptr && (fullRedraw_ || (undrawn_ && (beforeWait || frameDue_)))) Draw();
  } else if ((beforeWait || streamDue_) && shared.flushed.load() < shared.filled.load()) {
    FlushStream();
  }
}

void PosixTerminal::ShowScreen(const ScreenGrid& grid, ScreenPosition output, bool urgent) {
  if (!outputIsConsole_ || restored_) return;
  grid_ = &grid;
  output_ = output;
  TakeSignalFlags();
  if (urgent || frameDue_ || fullRedraw_ || !drawn_) {
    Draw();
  } else {
    undrawn_ = true;
  }
}

// Until a signal comes (the timer's among them), nothing changes what a
// frame that is not urgent would do once one has been drawn and none is due.
const std::atomic<bool>* PosixTerminal::FramePutOffFlag() const {
  const bool putOff = outputIsConsole_ && !restored_ && drawn_ && !frameDue_ && !fullRedraw_;
  return putOff && !signalFlags.attention.load(std::memory_order_relaxed) ? &signalFlags.attention
                                                                          : nullptr;
}

void PosixTerminal::Draw() {
  const ScreenGrid& grid = *grid_;
  frame_.clear();
  const int width = grid.Width();
  if (!drawn_ || fullRedraw_ || shownWidth_ != width ||
      int(shown_.size()) != width * grid.Height()) {
    // A full frame takes the screen over: nothing of what was there counts.
    frame_ += "\x1b[?25l\x1b[0;37;40m\x1b[2J";
    shown_.assign(std::size_t(width) * grid.Height(), Cell{});
    shownWidth_ = width;
    cursorRow_ = 0;
    drawn_ = true;
    fullRedraw_ = false;
    shared.cursorHidden.store(true);
  }
  // The part of the model that the window shows.
  const int rows = std::min(grid.Height(), window_.height);
  const int columns = std::min(width, window_.width);
  for (int row = 1; row <= rows; ++row) {
    const Cell* now = grid.Row(row);
    Cell* old = &shown_[std::size_t(row - 1) * width];
    if (std::equal(now, now + columns, old)) continue;
    int column = 0;
    while (column < columns) {
      if (now[column] == old[column]) {
        ++column;
        continue;
      }
      int last = column;
      for (int next = column + 1; next < columns && next - last <= kSpanGap; ++next) {
        if (now[next] != old[next]) last = next;
      }
      std::copy(now + column, now + last + 1, old + column);
      DrawSpan(now, row, column, last);
      column = last + 1;
    }
  }
  MoveTo(std::min(output_.row, rows), std::min(output_.column, columns));
  Send(frame_);
  undrawn_ = false;
  frameDue_ = false;
  StartTimer(frameInterval_, false);
  signalFlags.timerExpired.store(false);  // an earlier start's, if any
}

// Cells first..last (0-based) of `row`; the cursor ends after them, or at an
// unknown place when the span reaches the window's last column (terminals
// differ in how they hold a pending wrap there).
void PosixTerminal::DrawSpan(const Cell* cells, int row, int first, int last) {
  MoveTo(row, first + 1);
  for (int column = first; column <= last; ++column) frame_ += glyphs_[cells[column].code];
  cursorColumn_ = last + 2;
  if (last + 1 >= window_.width) cursorRow_ = 0;
}

void PosixTerminal::MoveTo(int row, int column) {
  if (row == cursorRow_ && column == cursorColumn_) return;
  frame_ += "\x1b[";
  AppendNumber(frame_, row);
  frame_ += ';';
  AppendNumber(frame_, column);
  frame_ += 'H';
  cursorRow_ = row;
  cursorColumn_ = column;
}

void PosixTerminal::Send(const std::string& bytes) {
  if (bytes.empty()) return;
  shared.frameWriting.store(true);
  WriteAll(outputFd_, bytes.data(), bytes.size());
  shared.frameWriting.store(false);
}

void PosixTerminal::Bell() {
  if (outputIsConsole_) Send("\a");
}

void PosixTerminal::WriteStream(const std::uint8_t* bytes, std::size_t count) {
  HoldStream(bytes, count, false);
}

void PosixTerminal::WriteStreamLine(const std::uint8_t* bytes, std::size_t count) {
  HoldStream(bytes, count, true);
}

// Appends the bytes (and CR LF after them when `lineEnd`) to the shared
// buffer. The common case, bytes that fit while the stream's timer runs and
// no signal flag is up, is a copy; everything else takes the longer way.
void PosixTerminal::HoldStream(const std::uint8_t* bytes, std::size_t count, bool lineEnd) {
  const std::size_t start = shared.filled.load(std::memory_order_relaxed);
  const std::size_t total = count + (lineEnd ? sizeof kCrLf : 0);
  if (!holdsStreamAsIs_ || !streamTimerStarted_ || total > SharedState::kStreamCapacity - start ||
      signalFlags.attention.load(std::memory_order_relaxed)) {
    HoldStreamWithCare(bytes, count, lineEnd);
    return;
  }
  StoreHeldStream(start, bytes, count, lineEnd, false);
}

// The same, writing the buffer out first when the bytes do not fit, taking
// the signal flags, and starting the stream's timer; and for a terminal
// that takes the stream as plain text, the bytes as it shows them.
void PosixTerminal::HoldStreamWithCare(const std::uint8_t* bytes, std::size_t count, bool lineEnd) {
  static constexpr std::string_view kLineEnd = kCrLfText;
  const std::size_t total = count + (lineEnd ? kLineEnd.size() : 0);
  const bool holding = holdsStream_;
  if (holding && signalFlags.attention.load(std::memory_order_relaxed)) CatchUp(false);
  std::size_t start = shared.filled.load(std::memory_order_relaxed);
  if (!holding || total > SharedState::kStreamCapacity - start) {
    if (holding) {
      FlushStream();
      start = 0;
    }
    if (!holding || total >= SharedState::kStreamCapacity) {
      // Nothing is held back once the terminal is restored (or when the
      // console is on it), nor bytes that fill the buffer by themselves.
      shared.streamWriting.store(true);
      WriteStreamNow(bytes, count);
      if (lineEnd) WriteAll(outputFd_, kLineEnd.data(), kLineEnd.size());
      shared.streamWriting.store(false);
      return;
    }
  }
  StoreHeldStream(start, bytes, count, lineEnd, streamOnTerminal_);
  if (!streamTimerStarted_) {
    StartTimer(kStreamDelay, false);
    streamTimerStarted_ = true;
    streamDue_ = false;
  }
}

// Stream bytes straight to standard output: as they are, or as a terminal
// that takes the stream as plain text shows them, a piece at a time.
void PosixTerminal::WriteStreamNow(const std::uint8_t* bytes, std::size_t count) {
  if (!streamOnTerminal_) {
    WriteAll(outputFd_, reinterpret_cast<const char*>(bytes), count);
    return;
  }
  char shown[1024];
  while (count > 0) {
    const std::size_t piece = std::min(count, sizeof shown);
    CopyStreamBytes(shown, bytes, piece, true);
    WriteAll(outputFd_, shown, piece);
    bytes += piece;
    count -= piece;
  }
}

// Marked as being written before the range is read: a handler that comes in
// between finds it taken and leaves it.
void PosixTerminal::FlushStream() {
  shared.streamWriting.store(true);
  const std::size_t filled = shared.filled.load();
  const std::size_t flushed = shared.flushed.load();
  if (flushed < filled) WriteAll(outputFd_, shared.stream + flushed, filled - flushed);
  shared.filled.store(0);
  shared.flushed.store(0);
  shared.streamWriting.store(false);
  streamDue_ = false;
}

void PosixTerminal::PauseBeforePrompt() { PauseFor(kPromptPause); }

void PosixTerminal::DiscardTypedKeys() {
  if (inputIsTerminal_) tcflush(inputFd_, TCIFLUSH);
}

void PosixTerminal::WaitForKey() {
  termios modes{};
  if (!inputIsTerminal_ || tcgetattr(inputFd_, &modes) != 0) return;
  termios raw = modes;
  raw.c_iflag &= ~tcflag_t(IXON | ICRNL | INLCR | IGNCR);  // every key arrives as typed
  // One key, without line editing and without echo; the signal keys stay.
  raw.c_lflag &= ~tcflag_t(ICANON | ECHO | ECHONL | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (ChangeTerminalModes(inputFd_, raw) == 0) {
    for (;;) {
      if (WaitUntilReady(inputFd_, POLLIN) != 0) break;
      char key;
      if (read(inputFd_, &key, 1) >= 0 || (errno != EINTR && errno != EAGAIN)) break;
    }
    // The rest of a key that sends several bytes (an arrow key) must not
    // reach the shell after the program ends.
    tcflush(inputFd_, TCIFLUSH);
  }
  PutBackTerminalModes(inputFd_);
}

void PosixTerminal::Restore(ScreenPosition output) {
  if (restored_) return;
  FlushStream();
  if (drawn_) {
    const int rows = std::min(int(shown_.size()) / shownWidth_, window_.height);
    const int columns = std::min(shownWidth_, window_.width);
    frame_.clear();
    MoveTo(std::clamp(output.row, 1, rows), std::clamp(output.column, 1, columns));
    frame_ += "\x1b[0m\x1b[?25h";
    Send(frame_);
    shared.cursorHidden.store(false);
  }
  PutBackAllTerminalModes();
  SetHeldOutput(nullptr);
  RemoveSignalHandlers();
  restored_ = true;
  holdsStream_ = false;
  holdsStreamAsIs_ = false;
}

}  // namespace trijam
