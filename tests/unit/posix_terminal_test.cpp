// The Linux terminal's bytes: what a frame, a restore and the stream send,
// seen from the other side of a pseudo-terminal or a pipe.
#include "services/posix_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>

#include "services/posix_held_output.h"
#include "services/posix_waits.h"
#include "support/deadline.h"
#include "support/scratch_dir.h"

namespace trijam {
namespace {

// No wait for a first byte: what is there already.
constexpr std::chrono::milliseconds kAtOnce{0};

// Everything readable on `fd` now, waiting a moment (`firstWait`, scaled)
// for the first byte.
std::string Drain(int fd, std::chrono::milliseconds firstWait = std::chrono::milliseconds(200)) {
  std::string bytes;
  pollfd ready{fd, POLLIN, 0};
  const int firstTimeout = int(testing::Scaled(firstWait).count());
  const int nextTimeout = int(testing::Scaled(std::chrono::milliseconds(20)).count());
  for (;;) {
    const int readyCount = poll(&ready, 1, bytes.empty() ? firstTimeout : nextTimeout);
    if (readyCount < 0 && errno == EINTR) continue;  // the stream's timer
    if (readyCount <= 0) break;
    char buffer[4096];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    bytes.append(buffer, std::size_t(got));
  }
  return bytes;
}

// The one interval timer has run out (the frame spacing, the stream's delay).
bool TimerRanOut() { return signalFlags.timerExpired.load(); }

void Put(ScreenGrid& grid, int row, int column, const std::string& text) {
  for (char c : text) grid.At(row, column++) = Cell{std::uint8_t(c), Cell::kNormalColour};
}

constexpr char kFullFrame[] = "\x1b[?25l\x1b[0;37;40m\x1b[2J";

// A terminal whose standard output is a pseudo-terminal of 80 x 25 with
// output processing off, so the bytes read back are the bytes sent, and
// whose TERM names a terminal that addresses cells, whatever the tests'
// own environment says.
class PtyTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* term = getenv("TERM")) savedTerm_ = term;
    setenv("TERM", "xterm-256color", 1);
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
    termios modes{};
    tcgetattr(slave_, &modes);
    cfmakeraw(&modes);
    tcsetattr(slave_, TCSANOW, &modes);
    SetWindow(80, 25);
  }
  void TearDown() override {
    close(slave_);
    close(master_);
    if (savedTerm_.empty()) {
      unsetenv("TERM");
    } else {
      setenv("TERM", savedTerm_.c_str(), 1);
    }
  }

  void SetWindow(int width, int height) const {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(width);
    size.ws_row = static_cast<unsigned short>(height);
    ioctl(slave_, TIOCSWINSZ, &size);
  }
  tcflag_t LocalModes() const {
    termios modes{};
    tcgetattr(slave_, &modes);
    return modes.c_lflag;
  }

  int master_ = -1;
  int slave_ = -1;
  std::string savedTerm_;
};

TEST_F(PtyTerminalTest, FrameSoonAfterAnotherMayWaitButAnUrgentOneDoesNot) {
  // An interval far longer than the test, so that the second frame always
  // comes "soon" however slowly the machine runs.
  PosixTerminal terminal(slave_, slave_, std::chrono::hours(1));
  ScreenGrid grid(80, 25);
  terminal.ShowScreen(grid, {1, 1}, false);
  Drain(master_);
  Put(grid, 3, 1, "x");
  terminal.ShowScreen(grid, {3, 2}, false);
  EXPECT_EQ(Drain(master_), "");
  terminal.ShowScreen(grid, {3, 2}, true);
  EXPECT_EQ(Drain(master_), "\x1b[3;1Hx");
}

// No print follows the change: it is drawn before the program waits, and
// once the frame interval has passed at the first host call, every read and
// write of an ordinary file included (a long run of dropped lines prints
// nothing, yet must be seen to go on).
TEST_F(PtyTerminalTest, ChangeLeftUndrawnIsDrawnBeforeAWaitAndWhenDue) {
  const testing::ScratchDir scratch;
  const std::string path = (scratch.Path() / "file").string();
  testing::WriteFile(path, "bytes");
  PosixHostFiles files;
  WriteBehindHostFiles host(files);
  int reading = -1;
  int writing = -1;
  ASSERT_EQ(host.Open(path, HostOpenMode::kReadOnly, {}, reading), 0);
  ASSERT_EQ(host.Open(path, HostOpenMode::kWriteOnly, {}, writing), 0);
  std::uint8_t byte = 'b';
  std::size_t moved = 0;
  const std::chrono::milliseconds interval(20);
  const struct {
    const char* name;
    std::chrono::nanoseconds interval;
    std::function<void()> then;
  } cases[] = {
      {"a wait", std::chrono::hours(1), [] { PauseFor(std::chrono::milliseconds(1)); }},
      {"a step", interval, [] { heldOutput.Step(); }},
      {"a read", interval, [&] { EXPECT_EQ(host.Read(reading, &byte, 1, moved), 0); }},
      {"a write", interval, [&] { EXPECT_EQ(host.Write(writing, &byte, 1, moved), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PosixTerminal terminal(slave_, slave_, c.interval);
    ScreenGrid grid(80, 25);
    terminal.ShowScreen(grid, {1, 1}, false);
    Put(grid, 3, 1, "x");
    terminal.ShowScreen(grid, {3, 2}, false);
    EXPECT_EQ(Drain(master_, kAtOnce), std::string(kFullFrame) + "\x1b[1;1H");
    if (c.interval == interval) {
      ASSERT_TRUE(testing::PollUntil(std::chrono::seconds(20), TimerRanOut));
    }
    c.then();
    EXPECT_EQ(Drain(master_, kAtOnce), "\x1b[3;1Hx");
    terminal.Restore({1, 1});
    Drain(master_);
  }
  host.Close(reading);
  host.Close(writing);
}

// Smaller than 2 columns or 6 rows: the standard model, its top-left part shown.
TEST_F(PtyTerminalTest, SmallWindowGetsTheStandardModelShownClipped) {
  const struct {
    int width;
    int height;
    std::string sent;
  } cases[] = {
      {80, 5, std::string(kFullFrame) + "\x1b[1;1HTITLE\x1b[5;1H"},
      {1, 25, std::string(kFullFrame) + "\x1b[1;1HT\x1b[7;1H"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    SetWindow(c.width, c.height);
    PosixTerminal terminal(slave_, slave_);
    EXPECT_EQ(terminal.Size().width, 80);
    EXPECT_EQ(terminal.Size().height, 25);
    ScreenGrid grid(80, 25);
    Put(grid, 1, 1, "TITLE");
    Put(grid, 6, 2, "row six");
    terminal.ShowScreen(grid, {7, 1}, true);
    EXPECT_EQ(Drain(master_), c.sent);
    terminal.Restore({7, 1});
    Drain(master_);
  }
}

// The terminal rearranges what it shows when its window changes: the whole
// model is drawn again, clipped to the new size, at once even while the
// program waits.
TEST_F(PtyTerminalTest, ResizeDrawsTheWholeModelAgainClippedToTheNewWindow) {
  PosixTerminal terminal(slave_, slave_);
  EXPECT_EQ(terminal.Size().width, 80);
  ScreenGrid grid(80, 25);
  Put(grid, 1, 1, "TITLE");
  Put(grid, 3, 1, "third");
  terminal.ShowScreen(grid, {2, 1}, true);
  Drain(master_);
  SetWindow(3, 2);
  raise(SIGWINCH);
  PauseFor(std::chrono::milliseconds(1));
  EXPECT_EQ(Drain(master_), std::string(kFullFrame) + "\x1b[1;1HTIT\x1b[2;1H");
  EXPECT_EQ(terminal.Size().width, 80);  // the model keeps its size
  terminal.Restore({9, 9});
  EXPECT_EQ(Drain(master_), "\x1b[2;3H\x1b[0m\x1b[?25h");
}

TEST_F(PtyTerminalTest, EchoIsOffWhileTheConsoleRunsAndBackAfterRestore) {
  termios modes{};
  tcgetattr(slave_, &modes);
  modes.c_lflag |= ECHO | ICANON | ISIG;
  tcsetattr(slave_, TCSANOW, &modes);
  PosixTerminal terminal(slave_, slave_);
  EXPECT_EQ(LocalModes() & (ECHO | ICANON | ISIG), tcflag_t(ICANON | ISIG));
  terminal.Restore({1, 1});
  EXPECT_EQ(LocalModes(), modes.c_lflag);
}

TEST_F(PtyTerminalTest, DumbTerminalIsNotTheConsoleAndGetsTheStream) {
  setenv("TERM", "dumb", 1);
  PosixTerminal terminal(slave_, slave_);
  EXPECT_FALSE(terminal.OutputIsConsole());
  ScreenGrid grid(80, 25);
  Put(grid, 1, 1, "not shown");
  terminal.ShowScreen(grid, {1, 1}, true);
  terminal.WriteStreamLine(reinterpret_cast<const std::uint8_t*>("abc"), 3);
  terminal.Restore({1, 1});
  EXPECT_EQ(Drain(master_), "abc\r\n");
}

// Every byte, held back, written with a line end, and written at once after
// the restore (in more than one piece): on a terminal that takes the stream
// as plain text, the bytes that would act on it show as "?"; on a pipe
// every byte goes as it is.
TEST_F(PtyTerminalTest, StreamShowsBytesThatWouldActOnADumbTerminalAsQuestionMarks) {
  std::string bytes;
  for (int code = 0; code < 256; ++code) bytes += char(code);
  std::string afterRestore;
  while (afterRestore.size() < 3000) afterRestore += bytes;
  const auto write = [&](PosixTerminal& terminal) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    terminal.WriteStream(data, bytes.size());
    terminal.WriteStreamLine(data, bytes.size());
    terminal.Restore({1, 1});
    terminal.WriteStream(reinterpret_cast<const std::uint8_t*>(afterRestore.data()),
                         afterRestore.size());
  };
  const auto asShown = [](std::string text) {
    for (char& byte : text) {
      const auto code = std::uint8_t(byte);
      if ((code < 0x20 && code != '\t' && code != '\n' && code != '\r') || code == 0x7F) byte = '?';
    }
    return text;
  };

  setenv("TERM", "dumb", 1);
  {
    PosixTerminal terminal(slave_, slave_);
    write(terminal);
  }
  EXPECT_EQ(Drain(master_), asShown(bytes + bytes + "\r\n" + afterRestore));

  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  {
    PosixTerminal terminal(pipeFds[0], pipeFds[1]);
    write(terminal);
  }
  EXPECT_EQ(Drain(pipeFds[0]), bytes + bytes + "\r\n" + afterRestore);
  close(pipeFds[0]);
  close(pipeFds[1]);
}

TEST_F(PtyTerminalTest, RestoreShowsTheCursorAtTheOutputPositionOnce) {
  PosixTerminal terminal(slave_, slave_);
  ScreenGrid grid(80, 25);
  terminal.ShowScreen(grid, {1, 1}, true);
  Drain(master_);
  terminal.Restore({9, 81});
  EXPECT_EQ(Drain(master_), "\x1b[9;80H\x1b[0m\x1b[?25h");
  terminal.Restore({9, 1});
  EXPECT_EQ(Drain(master_), "");
}

TEST_F(PtyTerminalTest, UntouchedTerminalIsLeftAlone) {
  { PosixTerminal terminal(slave_, slave_); }
  EXPECT_EQ(Drain(master_), "");
}

TEST_F(PtyTerminalTest, GlyphsFollowTheLocale) {
  struct Case {
    const char* locale;
    std::string shown;
  };
  const Case cases[] = {
      {"C.UTF-8", "\x1b[1;1H \xe2\x98\xba\xe2\x8c\x82\xc3\x87\xc2\xa0"},
      {"C", "\x1b[1;1H ????"},
  };
  for (const Case& c : cases) {
    setenv("LC_ALL", c.locale, 1);
    PosixTerminal terminal(slave_, slave_);
    ScreenGrid grid(80, 25);
    const std::uint8_t codes[] = {0x00, 0x01, 0x7F, 0x80, 0xFF};
    for (int i = 0; i < 5; ++i) grid.At(1, i + 1).code = codes[i];
    grid.At(1, 6).code = 'z';  // ends the span with a plain byte after the blank-looking NUL
    terminal.ShowScreen(grid, {1, 6}, true);
    std::string sent = Drain(master_);
    EXPECT_NE(sent.find(c.shown), std::string::npos) << c.locale;
    terminal.Restore({1, 1});
    Drain(master_);
  }
  unsetenv("LC_ALL");
}

TEST(PipeTerminalTest, RedirectedOutputGetsOnlyStreamBytesInOrder) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  {
    PosixTerminal terminal(pipeFds[0], pipeFds[1]);
    EXPECT_FALSE(terminal.OutputIsConsole());
    EXPECT_EQ(terminal.Size().width, 80);
    EXPECT_EQ(terminal.Size().height, 25);
    ScreenGrid grid(80, 25);
    Put(grid, 1, 1, "not shown");
    terminal.ShowScreen(grid, {1, 1}, true);
    terminal.Bell();
    const std::string text = "abc\r\n";
    terminal.WriteStream(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    terminal.FlushStream();
    EXPECT_EQ(Drain(pipeFds[0]), "abc\r\n");
    terminal.WriteStream(reinterpret_cast<const std::uint8_t*>("de"), 2);
    terminal.WriteStreamLine(reinterpret_cast<const std::uint8_t*>("fg"), 2);
    terminal.WriteStreamLine(reinterpret_cast<const std::uint8_t*>("h"), 0);
    terminal.Restore({1, 1});
    terminal.WriteStreamLine(reinterpret_cast<const std::uint8_t*>("ij"), 2);  // after restore
  }
  EXPECT_EQ(Drain(pipeFds[0]), "defg\r\n\r\nij\r\n");
  close(pipeFds[0]);
  close(pipeFds[1]);
}

// No print follows: the bytes go out before the program waits, and at the
// first host call once the stream's delay has passed.
TEST(PipeTerminalTest, HeldBackBytesGoOutBeforeAWaitAndOnceTheDelayHasPassed) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  {
    PosixTerminal terminal(pipeFds[0], pipeFds[1]);
    terminal.WriteStream(reinterpret_cast<const std::uint8_t*>("late"), 4);
    EXPECT_EQ(Drain(pipeFds[0], kAtOnce), "");
    ASSERT_TRUE(testing::PollUntil(std::chrono::seconds(20), TimerRanOut));
    heldOutput.Step();
    EXPECT_EQ(Drain(pipeFds[0], kAtOnce), "late");

    terminal.WriteStream(reinterpret_cast<const std::uint8_t*>("wait"), 4);
    PauseFor(std::chrono::milliseconds(1));
    EXPECT_EQ(Drain(pipeFds[0], kAtOnce), "wait");
  }
  close(pipeFds[0]);
  close(pipeFds[1]);
}

}  // namespace
}  // namespace trijam
