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

#include "services/posix_held_output.h"
#include "services/posix_terminal_modes.h"
#include "services/posix_waits.h"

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
      window_(outputIsConsole_ ? WindowSize(outputFd) : kStandardSize),
      size_(ModelSize(window_)),
      glyphs_(GlyphTable(LocaleIsUtf8())),
      frameInterval_(frameInterval) {
  frame_.reserve(kRestoreRoom);
  const bool streamOnTerminal = !outputIsConsole_ && isatty(outputFd) == 1;
  heldOutput.Attach(outputFd, outputIsConsole_ ? this : nullptr, !outputIsConsole_,
                    streamOnTerminal);
  termios modes{};
  if (outputIsConsole_ && tcgetattr(outputFd, &modes) == 0) {
    // Keys typed during the run must not land in the screen's cells.
    modes.c_lflag &= ~tcflag_t(ECHO | ECHONL);
    ChangeTerminalModes(outputFd, modes);
  }
}

PosixTerminal::~PosixTerminal() { Restore(output_); }

bool PosixTerminal::ScreenLost(bool resized) {
  if (resized) window_ = WindowSize(outputFd_);  // the terminal has moved what it showed
  fullRedraw_ = drawn_;  // after a continue, the shell has written over the screen meanwhile
  return drawn_;
}

void PosixTerminal::DrawDeferredFrame() {
  if (grid_ != nullptr) Draw();
}

void PosixTerminal::ShowScreen(const ScreenGrid& grid, ScreenPosition output, bool urgent) {
  if (!outputIsConsole_ || restored_) return;
  grid_ = &grid;
  output_ = output;
  heldOutput.TakeSignals();
  if (urgent || !heldOutput.FrameMayWait() || !drawn_) {
    Draw();
  } else {
    heldOutput.DeferFrame();
  }
}

// Until a signal comes (the timer's among them), nothing changes what a
// frame that is not urgent would do once one has been drawn and none is due.
const std::atomic<bool>* PosixTerminal::DeferredFrameFlag() const {
  const bool deferred = outputIsConsole_ && !restored_ && drawn_ && heldOutput.FrameMayWait();
  return deferred && !signalFlags.attention.load(std::memory_order_relaxed) ? &signalFlags.attention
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
    heldOutput.SetCursorHidden(true);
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
  heldOutput.FrameDrawn(frameInterval_);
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
  if (!bytes.empty()) heldOutput.WriteFrame(bytes.data(), bytes.size());
}

void PosixTerminal::Bell() {
  if (outputIsConsole_) Send("\a");
}

void PosixTerminal::WriteStream(const std::uint8_t* bytes, std::size_t count) {
  heldOutput.WriteStream(bytes, count, false);
}

void PosixTerminal::WriteStreamLine(const std::uint8_t* bytes, std::size_t count) {
  heldOutput.WriteStream(bytes, count, true);
}

void PosixTerminal::FlushStream() { heldOutput.FlushStream(); }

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
  heldOutput.FlushStream();
  if (drawn_) {
    const int rows = std::min(int(shown_.size()) / shownWidth_, window_.height);
    const int columns = std::min(shownWidth_, window_.width);
    frame_.clear();
    MoveTo(std::clamp(output.row, 1, rows), std::clamp(output.column, 1, columns));
    frame_ += "\x1b[0m\x1b[?25h";
    Send(frame_);
    heldOutput.SetCursorHidden(false);
  }
  PutBackAllTerminalModes();
  restored_ = true;
  heldOutput.Detach();
}

}  // namespace trijam
