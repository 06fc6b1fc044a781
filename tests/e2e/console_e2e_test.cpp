// The console on a real terminal (a tmux pane) and on a redirected standard
// output, driven by the console_demo test program.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "e2e/end_to_end_test.h"
#include "support/deadline.h"
#include "support/process_state.h"
#include "support/scratch_dir.h"

namespace trijam::testing {
namespace {

const std::string kDemo = TestProgram("console_demo");

// How long a stopped or continued run may take to show it.
constexpr std::chrono::milliseconds kStateChange(4000);

TEST(ConsoleTerminalTest, DrawsTheModelAndShowsTheCursorAtTheEnd) {
  TmuxScreen screen;
  screen.RunProgram({kDemo, "draw"}, "/");
  ASSERT_TRUE(screen.WaitForExit());
  const std::vector<std::string> rows = screen.Rows();
  EXPECT_EQ(rows[0], "CONSOLE DEMO");
  EXPECT_EQ(rows[1], "");
  EXPECT_EQ(rows[2], std::string(80, 'w'));
  EXPECT_EQ(rows[3], std::string(10, 'w'));
  EXPECT_EQ(rows[4], "");
  EXPECT_EQ(rows[24], "bottom row");
  EXPECT_EQ(screen.Cursor(), (CursorPlace{5, 1}));
  EXPECT_TRUE(screen.PutBack());
  EXPECT_EQ(screen.ExitStatus(), 0);
}

// The first frame takes the whole screen, so nothing the shell left there
// stays; later frames draw only what changed and leave every other cell as
// the terminal shows it, even one that another program wrote meanwhile.
TEST(ConsoleTerminalTest, FirstFrameTakesTheScreenAndLaterOnesDrawOnlyWhatChanged) {
  TmuxScreen screen;
  screen.Run("printf 'left by the shell'; exec " + ShellQuote(kDemo) + " frames", "/");
  ASSERT_TRUE(screen.WaitForExit());
  std::vector<std::string> expected(25);
  expected[0] = "TITLE";
  expected[5] = " ab   c" + std::string(22, ' ') + "d";
  expected[19] = "MARK";
  EXPECT_EQ(screen.Rows(), expected) << screen.Text();
  EXPECT_EQ(screen.Cursor(), (CursorPlace{7, 1}));
  EXPECT_TRUE(screen.InNormalColour());
  EXPECT_TRUE(screen.PutBack());
  EXPECT_EQ(screen.ExitStatus(), 0);
}

TEST(ConsoleTerminalTest, DrawsInTheNormalColourAndResetsItAtTheEnd) {
  TmuxScreen screen;
  screen.RunProgram({kDemo, "draw"}, "/");
  ASSERT_TRUE(screen.WaitForExit());
  const std::string attributed = screen.RowsWithAttributes();
  EXPECT_NE(attributed.find("\x1b[37m\x1b[40mCONSOLE DEMO"), std::string::npos) << attributed;
}

TEST(ConsoleTerminalTest, ShowsCodePage437GlyphsInAUtf8LocaleAndQuestionMarksElse) {
  struct Case {
    const char* locale;
    std::string row;
  };
  const Case cases[] = {
      {"C.UTF-8", "|\u263A\u263B\u2302\u00C7\u2591\u00DF\u00A0|"},
      {"C", "|???????|"},
  };
  for (const Case& c : cases) {
    TmuxScreen screen;
    screen.RunProgram({kDemo, "glyphs"}, "/", {std::string("LC_ALL=") + c.locale});
    ASSERT_TRUE(screen.WaitForExit());
    EXPECT_EQ(screen.Row(1), c.row) << c.locale;
  }
}

TEST(ConsoleTerminalTest, KeyIsReadWithoutEchoAndTheModesComeBack) {
  TmuxScreen screen;
  screen.RunProgram({kDemo, "prompt"}, "/");
  ASSERT_TRUE(screen.AnswerKeyPrompt("Press a key", "x"));
  ASSERT_EQ(screen.ExitStatus(), 0);
  const std::vector<std::string> rows = screen.Rows();
  EXPECT_EQ(rows[1], "got it");
  EXPECT_EQ(rows[2], "");  // no key was echoed
  EXPECT_TRUE(screen.PutBack());
}

TEST(ConsoleTerminalTest, SignalsPutTheTerminalBackAndEndTheRunBySignal) {
  struct Case {
    const char* name;
    const char* mode;
    int signal;
    bool byKey;  // Ctrl-C typed into the pane rather than a kill
  };
  const Case cases[] = {
      {"Ctrl-C while printing", "spin", SIGINT, true},
      {"SIGTERM while printing", "spin", SIGTERM, false},
      {"SIGHUP while printing", "spin", SIGHUP, false},
      {"SIGQUIT while printing", "spin", SIGQUIT, false},
      {"SIGTERM while waiting for a key", "prompt", SIGTERM, false},
      {"SIGINT while waiting for a key", "prompt", SIGINT, false},
  };
  for (const Case& c : cases) {
    TmuxScreen screen;
    screen.RunProgram({kDemo, c.mode}, "/");
    ASSERT_TRUE(screen.WaitForText(std::string(c.mode) == "spin" ? "running" : "Press a key"))
        << c.name;
    if (c.byKey) {
      screen.SendKeys({"C-c"});
    } else {
      // Let the prompt reach its raw mode, so that the signal meets it there.
      std::this_thread::sleep_for(Scaled(kKeyPromptPause));
      screen.Signal(c.signal);
    }
    ASSERT_TRUE(screen.WaitForExit()) << c.name;
    EXPECT_EQ(screen.ExitStatus(), 128 + c.signal) << c.name;
    EXPECT_TRUE(screen.PutBack()) << c.name;
  }
}

TEST(ConsoleTerminalTest, StoppedRunGivesTheTerminalBackAndTakesItOverAgain) {
  // A stop needs a process group that a shell with job control looks after;
  // the demo runs as such a job and the shell waits until it is gone.
  const ScratchDir scratch;
  const std::string pidFile = (scratch.Path() / "console_demo.pid").string();
  TmuxScreen screen;
  screen.Run("set -m; " + ShellQuote(kDemo) + " spin & echo $! >" + ShellQuote(pidFile) +
                 "; while kill -0 $! 2>/dev/null; do sleep 0.05; done",
             "/");
  ASSERT_TRUE(screen.WaitForText("running"));
  int pid = 0;
  std::ifstream(pidFile) >> pid;
  ASSERT_GT(pid, 0);

  kill(pid, SIGTSTP);
  ASSERT_TRUE(PollUntil(kStateChange, [&] { return screen.CursorVisible(); }));
  EXPECT_EQ(ProcessState(pid), 'T');
  EXPECT_TRUE(screen.PutBack()) << "while stopped";
  kill(pid, SIGCONT);
  ASSERT_TRUE(PollUntil(kStateChange, [&] { return !screen.CursorVisible(); }));
  EXPECT_EQ(screen.Row(1), "running");
  kill(pid, SIGTERM);
  ASSERT_TRUE(screen.WaitForExit());
  EXPECT_TRUE(screen.PutBack()) << "after the end";
}

TEST(ConsoleStreamTest, RedirectedRunWritesThePrintedTextsWithCrLf) {
  ProgramResult result = RunProgram({kDemo, "draw"});
  EXPECT_EQ(result.out, "CONSOLE DEMO\r\n\r\n" + std::string(90, 'w') + "\r\nbottom row");
  EXPECT_EQ(result.exitStatus, 0);
}

TEST(ConsoleStreamTest, BytesHeldBackReachStdoutWhenASignalEndsTheRun) {
  ProgramResult result = RunProgram({kDemo, "raise-term"});
  EXPECT_EQ(result.out, "one\r\ntwo\r\nthree\r\n");
  EXPECT_EQ(result.termSignal, SIGTERM);
}

TEST(ConsoleStreamTest, ClosedPipeIsNotFatal) {
  ProgramResult result = RunProgram(
      {"/bin/sh", "-c", "{ " + ShellQuote(kDemo) + " many; echo \"status=$?\" >&2; } | head -c 4"});
  EXPECT_EQ(result.out, " 1 \r");
  EXPECT_EQ(result.err, "status=0\n");
}

TEST(ConsoleStreamTest, EveryByteOfALongRunArrivesInOrder) {
  ProgramResult result = RunProgram({kDemo, "many"});
  std::string expected;
  for (int line = 1; line <= 100000; ++line) expected += " " + std::to_string(line) + " \r\n";
  EXPECT_TRUE(result.out == expected) << "stream of " << result.out.size() << " bytes differs";
}

}  // namespace
}  // namespace trijam::testing
