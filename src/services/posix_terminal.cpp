#include "services/posix_terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "services/control_bytes.h"

namespace trijam {
namespace {

constexpr int kMaxSide = 255;
constexpr int kTerminatingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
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

std::int64_t CoarseNanos() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Writes all of `count` bytes unless the descriptor fails; a failure loses
// the rest, as the stream's contract allows. Safe in a signal handler.
void WriteAll(int fd, const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t written = write(fd, bytes, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes += written;
    count -= std::size_t(written);
  }
}

// Everything the signal handlers need, in static storage, because a handler
// cannot reach the terminal object. The main program and the handlers share
// the stream buffer: the program appends beyond `filled` and publishes the
// new end; a handler writes out [flushed, filled). While the program itself
// writes the buffer out and resets it, it blocks the handlers' signals.
struct SharedState {
  static constexpr std::size_t kStreamCapacity = std::size_t{64} * 1024;
  int inputFd = 0;
  int outputFd = 1;
  char stream[kStreamCapacity];
  std::atomic<std::size_t> filled{0};
  std::atomic<std::size_t> flushed{0};
  std::atomic<bool> timerArmed{false};
  // What a terminating signal writes to the terminal; empty when
  // standard output is not one.
  char restoreBytes[16];
  std::size_t restoreLength = 0;
  // The terminal modes to put back while the key is read in raw mode, and
  // the raw modes to take up again after a stop.
  termios savedModes{};
  termios rawModes{};
  std::atomic<bool> rawMode{false};
  // A frame has hidden the cursor and set the colours; a stop shows the
  // cursor and asks for the whole screen to be drawn again on return.
  std::atomic<bool> cursorHidden{false};
  std::atomic<bool> redrawNeeded{false};
  // Dispositions found at start, put back by Restore.
  struct sigaction oldTerminating[std::size(kTerminatingSignals)];
  bool handled[std::size(kTerminatingSignals)] = {};
  struct sigaction oldStop;
  bool stopHandled = false;
  struct sigaction oldPipe;
  struct sigaction oldAlarm;
  bool alarmInstalled = false;
  bool active = false;
};

SharedState shared;

void FlushFromHandler() {
  const std::size_t filled = shared.filled.load();
  const std::size_t flushed = shared.flushed.load();
  if (flushed < filled) {
    WriteAll(shared.outputFd, shared.stream + flushed, filled - flushed);
    shared.flushed.store(filled);
  }
}

void OnAlarm(int) {
  const int savedErrno = errno;
  FlushFromHandler();
  shared.timerArmed.store(false);
  errno = savedErrno;
}

// What Restore does, as far as a handler can: the stream bytes, the
// colours and cursor, the terminal modes.
void PutTerminalBack() {
  FlushFromHandler();
  if (shared.restoreLength > 0) {
    WriteAll(shared.outputFd, shared.restoreBytes, shared.restoreLength);
  }
  if (shared.rawMode.load()) tcsetattr(shared.inputFd, TCSANOW, &shared.savedModes);
}

// Delivers `signal` again with its standard action, from inside its handler.
void RaiseWithStandardAction(int signal) {
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(signal, &standard, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
}

void OnTerminatingSignal(int signal) {
  PutTerminalBack();
  RaiseWithStandardAction(signal);
}

void Install(int signal, void (*handler)(int), struct sigaction* old);

// Ctrl-Z: the terminal is the user's while the program is stopped; on
// return the program takes it over again.
void OnStop(int signal) {
  const int savedErrno = errno;
  PutTerminalBack();
  RaiseWithStandardAction(signal);  // stops here until continued
  Install(signal, OnStop, nullptr);
  if (shared.rawMode.load()) tcsetattr(shared.inputFd, TCSANOW, &shared.rawModes);
  if (shared.cursorHidden.load()) {
    constexpr char kHide[] = "\x1b[?25l";
    WriteAll(shared.outputFd, kHide, sizeof kHide - 1);
    shared.redrawNeeded.store(true);
  }
  errno = savedErrno;
}

// The signals whose handlers touch the shared state.
sigset_t HandledSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kTerminatingSignals) sigaddset(&set, signal);
  sigaddset(&set, SIGTSTP);
  sigaddset(&set, SIGALRM);
  return set;
}

// Keeps the handlers out while the program writes to the terminal or the
// stream itself, so that no escape sequence or stream byte is cut in two or
// written twice.
class HandlersHeldOff {
 public:
  HandlersHeldOff() {
    const sigset_t set = HandledSignals();
    sigprocmask(SIG_BLOCK, &set, &previous_);
  }
  ~HandlersHeldOff() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  HandlersHeldOff(const HandlersHeldOff&) = delete;
  HandlersHeldOff& operator=(const HandlersHeldOff&) = delete;

 private:
  sigset_t previous_;
};

void Install(int signal, void (*handler)(int), struct sigaction* old) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_mask = HandledSignals();
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, old);
}

// A signal ignored at start (nohup, a background job) stays ignored.
bool IgnoredAtStart(int signal) {
  struct sigaction found {};
  sigaction(signal, nullptr, &found);
  return found.sa_handler == SIG_IGN;
}

void InstallSignalHandlers(bool redirected) {
  for (std::size_t i = 0; i < std::size(kTerminatingSignals); ++i) {
    shared.handled[i] = !IgnoredAtStart(kTerminatingSignals[i]);
    if (shared.handled[i]) {
      Install(kTerminatingSignals[i], OnTerminatingSignal, &shared.oldTerminating[i]);
    }
  }
  shared.stopHandled = !redirected && !IgnoredAtStart(SIGTSTP);
  if (shared.stopHandled) Install(SIGTSTP, OnStop, &shared.oldStop);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &shared.oldPipe);
  shared.alarmInstalled = redirected;
  if (redirected) Install(SIGALRM, OnAlarm, &shared.oldAlarm);
}

void RemoveSignalHandlers() {
  if (shared.alarmInstalled) {
    itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    shared.timerArmed.store(false);
    sigaction(SIGALRM, &shared.oldAlarm, nullptr);
    shared.alarmInstalled = false;
  }
  sigaction(SIGPIPE, &shared.oldPipe, nullptr);
  if (shared.stopHandled) sigaction(SIGTSTP, &shared.oldStop, nullptr);
  shared.stopHandled = false;
  for (std::size_t i = 0; i < std::size(kTerminatingSignals); ++i) {
    if (shared.handled[i]) sigaction(kTerminatingSignals[i], &shared.oldTerminating[i], nullptr);
    shared.handled[i] = false;
  }
}

void ArmStreamTimer() {
  shared.timerArmed.store(true);
  itimerval once{};
  once.it_value.tv_usec = suseconds_t(
      std::chrono::duration_cast<std::chrono::microseconds>(PosixTerminal::kStreamDelay).count());
  setitimer(ITIMER_REAL, &once, nullptr);
}

// A process that ends through exit() without reaching Restore still hands
// over the stream bytes held back.
void FlushAtExit() {
  if (!shared.active) return;
  const sigset_t set = HandledSignals();
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &set, &previous);
  FlushFromHandler();
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

ScreenSize TerminalSize(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return {};
  return {std::min<int>(size.ws_col, kMaxSide), std::min<int>(size.ws_row, kMaxSide)};
}

void AppendNumber(std::string& out, int value) {
  char digits[8];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

}  // namespace

PosixTerminal::PosixTerminal(int inputFd, int outputFd, std::chrono::nanoseconds frameInterval)
    : inputFd_(inputFd),
      outputFd_(outputFd),
      inputIsTerminal_(isatty(inputFd) == 1),
      outputIsTerminal_(isatty(outputFd) == 1),
      size_(outputIsTerminal_ ? TerminalSize(outputFd) : ScreenSize{}),
      glyphs_(GlyphTable(LocaleIsUtf8())),
      frameIntervalNanos_(frameInterval.count()) {
  if (shared.active) throw std::logic_error("only one PosixTerminal may exist at a time");
  // Registered once per process, whatever number of terminals it makes.
  static const bool kFlushAtExitRegistered = std::atexit(FlushAtExit) == 0;
  (void)kFlushAtExitRegistered;
  shared.active = true;
  shared.inputFd = inputFd;
  shared.outputFd = outputFd;
  shared.filled.store(0);
  shared.flushed.store(0);
  constexpr char kRestore[] = "\x1b[0m\x1b[?25h";
  shared.restoreLength = outputIsTerminal_ ? sizeof kRestore - 1 : 0;
  std::memcpy(shared.restoreBytes, kRestore, sizeof kRestore - 1);
  InstallSignalHandlers(!outputIsTerminal_);
}

PosixTerminal::~PosixTerminal() {
  Restore(lastOutput_);
  shared.active = false;
}

void PosixTerminal::ShowScreen(const ScreenGrid& grid, ScreenPosition output, bool urgent) {
  if (!outputIsTerminal_ || restored_) return;
  if (shared.redrawNeeded.load(std::memory_order_relaxed) && shared.redrawNeeded.exchange(false)) {
    // Back from a stop: the screen may show anything now.
    drawn_ = false;
    urgent = true;
  }
  const std::int64_t now = CoarseNanos();
  if (!urgent && drawn_ && now - lastFrameNanos_ < frameIntervalNanos_) return;
  Draw(grid, output);
  lastOutput_ = output;
  lastFrameNanos_ = now;
}

void PosixTerminal::Draw(const ScreenGrid& grid, ScreenPosition output) {
  frame_.clear();
  const int width = grid.Width();
  if (!drawn_ || shownWidth_ != width || int(shown_.size()) != width * grid.Height()) {
    // The first frame takes the screen over: nothing of what was there counts.
    frame_ += "\x1b[?25l\x1b[0;37;40m\x1b[2J";
    shown_.assign(std::size_t(width) * grid.Height(), Cell{});
    shownWidth_ = width;
    cursorRow_ = 0;
    drawn_ = true;
    shared.cursorHidden.store(true);
  }
  for (int row = 1; row <= grid.Height(); ++row) {
    const Cell* now = grid.Row(row);
    Cell* old = &shown_[std::size_t(row - 1) * width];
    if (std::equal(now, now + width, old)) continue;
    int column = 0;
    while (column < width) {
      if (now[column] == old[column]) {
        ++column;
        continue;
      }
      int last = column;
      for (int next = column + 1; next < width && next - last <= kSpanGap; ++next) {
        if (now[next] != old[next]) last = next;
      }
      std::copy(now + column, now + last + 1, old + column);
      DrawSpan(now, row, column, last);
      column = last + 1;
    }
  }
  MoveTo(output.row, std::min(output.column, width));
  Send(frame_);
}

// Cells first..last (0-based) of `row`; the cursor ends after them, or at an
// unknown place when the span reaches the last column (terminals differ in
// how they hold a pending wrap there).
void PosixTerminal::DrawSpan(const Cell* cells, int row, int first, int last) {
  MoveTo(row, first + 1);
  for (int column = first; column <= last; ++column) frame_ += glyphs_[cells[column].code];
  cursorColumn_ = last + 2;
  if (cursorColumn_ > shownWidth_) cursorRow_ = 0;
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
  HandlersHeldOff heldOff;
  WriteAll(outputFd_, bytes.data(), bytes.size());
}

void PosixTerminal::Bell() {
  if (outputIsTerminal_) Send("\a");
}

void PosixTerminal::WriteStream(const std::uint8_t* bytes, std::size_t count) {
  HoldStream(bytes, count, false);
}

void PosixTerminal::WriteStreamLine(const std::uint8_t* bytes, std::size_t count) {
  HoldStream(bytes, count, true);
}

// Appends the bytes (and CR LF after them when `lineEnd`) to the shared
// buffer, writing it out first when they do not fit.
void PosixTerminal::HoldStream(const std::uint8_t* bytes, std::size_t count, bool lineEnd) {
  static constexpr std::string_view kLineEnd = kCrLfText;
  const char* data = reinterpret_cast<const char*>(bytes);
  const std::size_t total = count + (lineEnd ? kLineEnd.size() : 0);
  std::size_t start = shared.filled.load(std::memory_order_relaxed);
  if (restored_ || !shared.alarmInstalled || total > SharedState::kStreamCapacity - start) {
    if (!restored_ && shared.alarmInstalled) {
      FlushStream();
      start = 0;
    }
    if (restored_ || !shared.alarmInstalled || total >= SharedState::kStreamCapacity) {
      // Nothing is held back once the timer is gone (or was never set up),
      // nor bytes that fill the buffer by themselves.
      HandlersHeldOff heldOff;
      WriteAll(outputFd_, data, count);
      if (lineEnd) WriteAll(outputFd_, kLineEnd.data(), kLineEnd.size());
      return;
    }
  }
  char* const place = shared.stream + start;
  std::memcpy(place, data, count);
  if (lineEnd) std::memcpy(place + count, kLineEnd.data(), kLineEnd.size());
  // The handlers run on this thread, so keeping the compiler from moving the
  // stores and loads across each other is all the ordering they need.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  shared.filled.store(start + total, std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  // Checked after the bytes are published: a timer that is still armed
  // will find them when it fires.
  if (!shared.timerArmed.load(std::memory_order_relaxed)) ArmStreamTimer();
}

void PosixTerminal::FlushStream() {
  HandlersHeldOff heldOff;
  FlushFromHandler();
  shared.filled.store(0);
  shared.flushed.store(0);
}

void PosixTerminal::PauseBeforePrompt() {
  timespec left{0,
                long(std::chrono::duration_cast<std::chrono::nanoseconds>(kPromptPause).count())};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void PosixTerminal::DiscardTypedKeys() {
  if (inputIsTerminal_) tcflush(inputFd_, TCIFLUSH);
}

void PosixTerminal::WaitForKey() {
  termios modes{};
  if (!inputIsTerminal_ || tcgetattr(inputFd_, &modes) != 0) return;
  shared.savedModes = modes;
  termios& raw = shared.rawModes;
  raw = modes;
  raw.c_iflag &= ~tcflag_t(IXON | ICRNL | INLCR | IGNCR);   // every key arrives as typed
  raw.c_lflag &= ~tcflag_t(ICANON | ECHO | ISIG | IEXTEN);  // no line editing, no echo
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  shared.rawMode.store(true);
  if (tcsetattr(inputFd_, TCSANOW, &raw) == 0) {
    char key;
    while (read(inputFd_, &key, 1) < 0 && errno == EINTR) {
    }
    // The rest of a key that sends several bytes (an arrow key) must not
    // reach the shell after the program ends.
    tcflush(inputFd_, TCIFLUSH);
  }
  tcsetattr(inputFd_, TCSANOW, &modes);
  shared.rawMode.store(false);
}

void PosixTerminal::Restore(ScreenPosition output) {
  if (restored_) return;
  FlushStream();
  shared.cursorHidden.store(false);
  if (drawn_) {
    const int height = int(shown_.size()) / shownWidth_;
    frame_.clear();
    MoveTo(std::clamp(output.row, 1, height), std::clamp(output.column, 1, shownWidth_));
    frame_ += "\x1b[0m\x1b[?25h";
    Send(frame_);
  }
  RemoveSignalHandlers();
  restored_ = true;
}

}  // namespace trijam
