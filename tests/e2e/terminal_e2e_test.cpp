// The terminal and the process, seen from outside in a real terminal (tmux):
// the screen is drawn before the run waits (on a FIFO, a pipe, the keyboard,
// a stop), a resized or small window shows the model right, typed keys never
// land in the screen's cells, every end gives the terminal back, and any
// signal that ends a process ends the run at once.
//
// Time bounds are measured from the moment the run is seen to wait (its
// process found blocked) or the test acts (a line fed, a signal sent), to the
// moment the screen shows the change or the process is gone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/end_to_end_test.h"
#include "support/conversion_scenarios.h"
#include "support/crlf.h"
#include "support/deadline.h"
#include "support/fifo.h"
#include "support/process_state.h"
#include "support/program_texts.h"
#include "support/screen_text.h"
#include "support/text_match.h"
#include "support/triangle_sample.h"

namespace trijam::testing {
namespace {

using std::chrono::milliseconds;
using Lines = std::vector<std::string>;

// The screen's bound: no change of the model stays undrawn for more than
// 50 ms while the run waits; 0.2 s leaves room for tmux to take the bytes and
// for a capture to see them.
constexpr milliseconds kScreenBound{200};
// From the signal to the process gone.
constexpr milliseconds kSignalBound{100};

/// The first `count` lines of `bytes`, each with its CR LF.
std::string FirstLinesOf(const std::string& bytes, int count) {
  std::size_t end = 0;
  for (int line = 0; line < count; ++line) end = bytes.find("\r\n", end) + 2;
  return bytes.substr(0, end);
}

/// A brief sample's comment and its first `triangles` triangles.
std::string FirstTriangles(const Sample& sample, int triangles) {
  return FirstLinesOf(sample.input, 1 + 4 * triangles);
}
/// The comment and the first triangle.
std::string FirstTriangle(const Sample& sample) { return FirstTriangles(sample, 1); }

/// `rows` as a window of `width` x `height` cells shows their top-left part.
Lines TopLeft(const Lines& rows, int width, int height) {
  Lines shown;
  for (int row = 0; row < height; ++row) {
    shown.push_back(std::size_t(row) < rows.size() ? TrimmedRight(rows[row].substr(0, width)) : "");
  }
  return shown;
}

/// What a terminal that takes `stream` as plain text shows of it: each line
/// on rows of its own, as the terminal wraps it, its tabs as blanks to the
/// next tab stop and every other control byte, and DEL, as "?".
Lines DumbTerminalRows(const std::string& stream) {
  Lines rows;
  std::istringstream lines(stream);
  for (std::string line; std::getline(lines, line, '\n');) {
    std::string shown;
    for (const char byte : line.substr(0, line.size() - 1)) {
      if (byte == '\t') {
        shown.resize((shown.size() / 8 + 1) * 8, ' ');
      } else {
        shown += (byte >= 0 && byte < 0x20) || byte == 0x7F ? '?' : byte;
      }
    }
    shown = TrimmedRight(shown);
    rows = rows + (shown.empty() ? Lines{""} : RowsOf(shown));
  }
  return rows;
}

/// What the model shows while the filtering pass waits after `kept`.
Lines FilteringRows(const std::string& lastKept) {
  return {kTitle, "", "", kFiltering, "", EchoRow(lastKept)};
}

class TerminalE2eTest : public EndToEndTest {
 protected:
  /// Starts the converter on `words` in the test's screen.
  void StartConverter(const Lines& words, int width = 80, int height = 25) {
    Start(screen_, ConverterArgv(words), width, height);
  }
  /// The converter's process once it runs in the screen, or -1.
  int Converter() { return screen_.WaitForProgram(kConverterName); }

  /// Success when the screen's rows are `expected` (ShowsRows) within
  /// `bound`, which counts from now.
  ::testing::AssertionResult ShowsWithin(const Lines& expected, milliseconds bound) {
    const std::optional<milliseconds> took =
        TimeUntil(bound, [&] { return bool(ShowsRows(screen_.Rows(), expected)); });
    if (took) return ::testing::AssertionSuccess() << "shown after " << took->count() << " ms";
    return ::testing::AssertionFailure()
           << "not shown within " << Scaled(bound).count()
           << " ms: " << ShowsRows(screen_.Rows(), expected).message();
  }

  /// Waits until the converter blocks, then expects `expected` on the
  /// screen within kScreenBound.
  ::testing::AssertionResult ShownWhileItWaits(const Lines& expected) {
    const int pid = Converter();
    if (pid < 0 || !WaitUntilBlocked(pid)) {
      return ::testing::AssertionFailure() << "the run never waited:\n" << screen_.Text();
    }
    return ShowsWithin(expected, kScreenBound);
  }

  int Ended() { return screen_.WaitForExit() ? screen_.ExitStatus() : -1; }

  /// Makes SAMPLE.RAY a FIFO with the test as its writer, starts `start`
  /// (the converter on it unless given), feeds the comment and the first
  /// triangle of `sample`, and leaves the input stalled there.
  void StartOnStalledInput(const Sample& sample, const std::string& start = {}) {
    input_.emplace(Dir() / "SAMPLE.RAY");
    input_->OpenForWriting();
    if (start.empty()) {
      StartConverter({"sample", "out", "-b"});
    } else {
      StartShell(screen_, start);
    }
    input_->Write(FirstTriangle(sample));
  }
  /// The same from an interactive shell, into which the converter's command
  /// line is typed; the run's process once it shows the first triangle, or
  /// -1.
  int StartFromAnInteractiveShell(const Sample& sample) {
    StartOnStalledInput(sample, "PS1='$ ' exec /bin/sh -i");
    if (!screen_.WaitForText("$")) return -1;
    screen_.SendText(ShellQuote(kConverter) + " sample out -b");
    screen_.SendKeys({"Enter"});
    if (!ShowsWithin(FilteringRows(sample.kept[2]), std::chrono::seconds(20))) return -1;
    return Converter();
  }
  /// Feeds the rest of `sample` and closes the input.
  void FeedTheRest(const Sample& sample) {
    input_->Write(sample.input.substr(FirstTriangle(sample).size()));
    input_->Close();
  }

  TmuxScreen screen_;
  std::optional<Fifo> input_;
};

// --- The screen while the run waits ---------------------------------------

TEST_F(TerminalE2eTest, InputFifoWithoutAWriterShowsTheTitleWhileTheRunWaits) {
  const Sample sample = BriefSample(2);
  Fifo input(Dir() / "SAMPLE.RAY");
  StartConverter({"sample", "out", "-b"});
  EXPECT_TRUE(ShownWhileItWaits({kTitle}));
  input.OpenForWriting(true);
  input.Write(sample.input);
  input.Close();
  EXPECT_EQ(Ended(), 0);
  EXPECT_TRUE(ShowsRows(screen_.Rows(), DoneRows(2)));
  EXPECT_EQ(FileBytes("OUT.TXT"), CrLf(sample.joined));
}

TEST_F(TerminalE2eTest, LinesFollowedByAPauseShowTheLastLineWhileTheRunWaits) {
  const Sample sample = BriefSample(2);
  StartOnStalledInput(sample);
  EXPECT_TRUE(ShowsWithin(FilteringRows(sample.kept[2]), kScreenBound));
  FeedTheRest(sample);
  EXPECT_EQ(Ended(), 0);
  EXPECT_EQ(FileBytes("OUT.TXT"), CrLf(sample.joined));
}

TEST_F(TerminalE2eTest, OutputFifoWithoutAReaderShowsTheFilteringPassWhileTheRunWaits) {
  const Sample sample = BriefSample(3);
  WriteFile("SAMPLE.RAY", sample.input);
  Fifo output(Dir() / "OUT.TXT");
  StartConverter({"sample", "out", "-b"});
  EXPECT_TRUE(ShownWhileItWaits({kTitle, "", "", kProcessing, "", EchoRow(sample.kept.back())}));
  output.OpenForReading();
  EXPECT_EQ(output.ReadToEnd(), CrLf(sample.joined));
  EXPECT_EQ(Ended(), 0);
  EXPECT_TRUE(ShowsRows(screen_.Rows(), DoneRows(3)));
  EXPECT_EQ(Files(), (std::set<std::string>{"OUT.TXT", "SAMPLE.RAY"}));
}

// Ctrl-Z and fg in an interactive shell, while the input has stalled: the
// terminal is the shell's while the run is stopped, and the run takes it
// over again, screen and modes, at once when continued.
TEST_F(TerminalE2eTest, StopAndContinueWithAStalledInputDrawTheScreenAgain) {
  const Sample sample = BriefSample(2);
  const int pid = StartFromAnInteractiveShell(sample);
  ASSERT_GT(pid, 0) << screen_.Text();

  screen_.SendKeys({"C-z"});
  ASSERT_TRUE(PollUntil(std::chrono::seconds(20), [&] { return ProcessState(pid) == 'T'; }));
  ASSERT_TRUE(screen_.WaitForText("Stopped"));
  EXPECT_TRUE(screen_.PutBack()) << "while stopped";

  screen_.SendText("fg");
  screen_.SendKeys({"Enter"});
  EXPECT_TRUE(ShowsWithin(FilteringRows(sample.kept[2]), kScreenBound));
  EXPECT_FALSE(screen_.CursorVisible());
  EXPECT_FALSE(screen_.TerminalModes().echo);

  FeedTheRest(sample);
  ASSERT_TRUE(PollUntil(std::chrono::seconds(20), [&] { return ProcessEnded(pid); }));
  EXPECT_TRUE(ShowsRows(screen_.Rows(), DoneRows(2) + Lines{"$"}));
  EXPECT_TRUE(screen_.PutBack()) << "after the end";
  EXPECT_EQ(FileBytes("OUT.TXT"), CrLf(sample.joined));
}

// --- The window's size ----------------------------------------------------

TEST_F(TerminalE2eTest, ResizedWindowShowsTheModelClippedAndTheFinalScreenRight) {
  const Sample sample = BriefSample(3000);
  const std::string first = FirstTriangle(sample);
  const std::string half = FirstTriangles(sample, 1500);
  Fifo input(Dir() / "SAMPLE.RAY");
  input.OpenForWriting();
  StartConverter({"sample", "out", "-b"});
  input.Write(first);
  const Lines waiting = FilteringRows(sample.kept[2]);
  ASSERT_TRUE(ShowsWithin(waiting, std::chrono::seconds(20)));

  // Shrunk below the echo row while the run waits: the terminal scrolls the
  // title away, and the whole model is drawn again from its top.
  screen_.Resize(20, 5);
  EXPECT_TRUE(ShowsWithin(TopLeft(waiting, 20, 5), kScreenBound));
  // Grown, and shrunk again, while the run prints fast; then it waits again.
  input.Write(half.substr(first.size()));
  screen_.Resize(100, 30);
  input.Write(sample.input.substr(half.size()));
  screen_.Resize(60, 12);
  EXPECT_TRUE(
      ShowsWithin(TopLeft(FilteringRows(sample.kept.back()), 60, 12), std::chrono::seconds(20)));
  input.Close();
  EXPECT_EQ(Ended(), 0);
  EXPECT_TRUE(ShowsRows(screen_.Rows(), TopLeft(DoneRows(3000), 60, 12)));
  EXPECT_EQ(screen_.Cursor(), (CursorPlace{7, 1}));
  EXPECT_TRUE(screen_.PutBack());
  EXPECT_EQ(FileBytes("OUT.TXT"), CrLf(sample.joined));
}

TEST_F(TerminalE2eTest, SmallTerminalConvertsAsALargeOneAndShowsTheTopLeftPart) {
  const Scenario& scenario = ConversionScenario("BriefDashB");
  const struct {
    int width;
    int height;
  } cases[] = {{80, 5}, {1, 25}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    UseDirectory(std::to_string(c.width) + "x" + std::to_string(c.height));
    WriteFiles(scenario.before);
    TmuxScreen screen;
    Start(screen, ConverterArgv(scenario.words), c.width, c.height);
    ASSERT_TRUE(screen.WaitForExit());
    EXPECT_EQ(screen.ExitStatus(), 0);
    EXPECT_TRUE(SameFiles(FileContents(), scenario.after));
    EXPECT_TRUE(ShowsRows(screen.Rows(), TopLeft(scenario.screen, c.width, c.height)));
    EXPECT_EQ(screen.Cursor(), (CursorPlace{std::min(7, c.height), 1}));
    EXPECT_TRUE(screen.PutBack());
  }
}

// --- Keys -----------------------------------------------------------------

TEST_F(TerminalE2eTest, KeysTypedDuringARunOrBeforeThePromptAreNotEchoed) {
  const Sample sample = BriefSample(2);
  StartOnStalledInput(sample);
  ASSERT_TRUE(ShowsWithin(FilteringRows(sample.kept[2]), std::chrono::seconds(20)));
  screen_.SendText("typed keys");
  EXPECT_FALSE(screen_.WaitForText("typed", kScreenBound));
  FeedTheRest(sample);
  EXPECT_EQ(Ended(), 0);
  EXPECT_TRUE(ShowsRows(screen_.Rows(), DoneRows(2)));

  // A key typed as the prompt appears, in the pause before it is read.
  UseDirectory("prompt");
  const Scenario& failing = ConversionScenario("IncompleteLastGroup");
  WriteFiles(failing.before);
  TmuxScreen screen;
  Start(screen, ConverterArgv(failing.words));
  ASSERT_TRUE(screen.WaitForText(kKeyPrompt));
  screen.SendText("q");
  ASSERT_TRUE(screen.PressUntilExit());
  EXPECT_EQ(screen.ExitStatus(), failing.status);
  EXPECT_TRUE(ShowsRows(screen.Rows(), failing.screen));
  EXPECT_TRUE(screen.PutBack());
}

// KYBD: reads the terminal in raw mode; the signal keys still end the run,
// and every mode is as it was before.
TEST_F(TerminalE2eTest, KeyboardInputEndsBySignalKeysWithTheTerminalAsBefore) {
  const struct {
    const char* name;
    const char* key;  // a tmux key name; none: the signal is sent from elsewhere
    int signal;
  } cases[] = {
      {"Ctrl-C", "C-c", SIGINT},
      {"Ctrl-\\", "C-\\", SIGQUIT},
      {"SIGTERM from elsewhere", nullptr, SIGTERM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UseDirectory(std::string("kybd") + std::to_string(c.signal));
    TmuxScreen screen;
    StartShell(screen, "stty -a >BEFORE; exec " + ShellQuote(kConverter) + " kybd: out -b");
    ASSERT_TRUE(screen.WaitForText(kFiltering)) << screen.Text();
    screen.SendText(" 1 2 3 ");
    screen.SendKeys({"Enter"});
    EXPECT_TRUE(screen.WaitForText(" 1 2 3", kScreenBound)) << screen.Text();
    if (c.key != nullptr) {
      screen.SendKeys({c.key});
    } else {
      screen.Signal(c.signal);
    }
    ASSERT_TRUE(screen.WaitForExit());
    EXPECT_EQ(screen.ExitStatus(), 128 + c.signal);
    EXPECT_EQ(screen.TerminalSettings(), FileBytes("BEFORE"));
    EXPECT_TRUE(screen.PutBack());
  }
}

// --- Signals --------------------------------------------------------------

TEST_F(TerminalE2eTest, EndingSignalsEndTheRunAtOnceWhateverItWaitsOn) {
  const std::string big = BriefSample(20000).input;
  const Scenario& failing = ConversionScenario("IncompleteLastGroup");
  enum class Wait {
    kFullPipe,
    kOpenFifo,
    kStalledFifo,
    kOpenOutputFifo,
    kFullOutputFifo,
    kKeyboard,
    kKeyPrompt
  };
  const struct {
    const char* name;
    Wait wait;
    int signal;
  } cases[] = {
      {"SIGTERM on a full output pipe", Wait::kFullPipe, SIGTERM},
      {"SIGINT on a full output pipe", Wait::kFullPipe, SIGINT},
      {"SIGHUP opening an input FIFO", Wait::kOpenFifo, SIGHUP},
      {"SIGINT reading a stalled FIFO", Wait::kStalledFifo, SIGINT},
      {"SIGTERM opening an output FIFO with no reader", Wait::kOpenOutputFifo, SIGTERM},
      {"SIGUSR1 writing an output FIFO that nobody reads", Wait::kFullOutputFifo, SIGUSR1},
      {"SIGQUIT reading KYBD:", Wait::kKeyboard, SIGQUIT},
      {"SIGTERM at the key prompt", Wait::kKeyPrompt, SIGTERM},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UseDirectory("case" + std::to_string(++index));
    std::optional<Fifo> input;
    std::optional<Fifo> output;
    int reader = -1;  // the output FIFO's reader, which reads nothing
    TmuxScreen screen;
    switch (c.wait) {
      case Wait::kFullPipe:
        WriteFile("SAMPLE.RAY", big);
        StartShell(screen, "{ " + ShellQuote(kConverter) +
                               " sample out -b; echo $? >STATUS; } | sleep 2147483647");
        break;
      case Wait::kOpenFifo:
      case Wait::kStalledFifo:
        input.emplace(Dir() / "SAMPLE.RAY");
        if (c.wait == Wait::kStalledFifo) input->OpenForWriting();
        Start(screen, ConverterArgv({"sample", "out", "-b"}));
        break;
      case Wait::kOpenOutputFifo:
      case Wait::kFullOutputFifo:
        WriteFile("SAMPLE.RAY", c.wait == Wait::kFullOutputFifo ? big : BriefSample(2).input);
        output.emplace(Dir() / "OUT.TXT");
        if (c.wait == Wait::kFullOutputFifo) {
          reader = ::open((Dir() / "OUT.TXT").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
          ASSERT_GE(reader, 0);
        }
        Start(screen, ConverterArgv({"sample", "out", "-b"}));
        break;
      case Wait::kKeyboard:
        Start(screen, ConverterArgv({"kybd:", "out", "-b"}));
        break;
      case Wait::kKeyPrompt:
        WriteFiles(failing.before);
        Start(screen, ConverterArgv(failing.words));
        ASSERT_TRUE(screen.WaitForText(kKeyPrompt));
        break;
    }
    const int pid = screen.WaitForProgram(kConverterName);
    ASSERT_GT(pid, 0);
    if (reader >= 0) {
      // No room for a page: the run cannot get past its next write.
      ASSERT_TRUE(PollUntil(std::chrono::seconds(20), [&] {
        int held = 0;
        return ::ioctl(reader, FIONREAD, &held) == 0 &&
               held + PIPE_BUF > ::fcntl(reader, F_GETPIPE_SZ);
      }));
    }
    ASSERT_TRUE(WaitUntilBlocked(pid));
    const std::optional<std::chrono::microseconds> took = TimeToEnd(pid, c.signal);
    if (reader >= 0) ::close(reader);
    ASSERT_TRUE(took.has_value());
    EXPECT_LT(*took, Scaled(kSignalBound)) << took->count() << " us";
    if (c.wait == Wait::kFullPipe) {
      ASSERT_TRUE(
          PollUntil(std::chrono::seconds(20), [&] { return !FileBytes("STATUS").empty(); }));
      EXPECT_EQ(FileBytes("STATUS"), std::to_string(128 + c.signal) + "\n");
    } else {
      ASSERT_TRUE(screen.WaitForExit());
      EXPECT_EQ(screen.ExitStatus(), 128 + c.signal);
    }
    EXPECT_TRUE(screen.PutBack());
  }
}

TEST_F(TerminalE2eTest, FileSizeLimitIsDiskFullWithTheTerminalPutBack) {
  const Sample sample = BriefSample(40);
  WriteFile("SAMPLE.RAY", sample.input);
  StartShell(screen_, "ulimit -f 1; exec " + ShellQuote(kConverter) + " sample out -b");
  ASSERT_TRUE(screen_.AnswerKeyPrompt()) << screen_.Text();
  EXPECT_EQ(screen_.ExitStatus(), 61);
  const Lines rows = screen_.Rows();
  EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const std::string& row) {
    return IsReportLine(row, "Disk full");
  })) << screen_.Text();
  EXPECT_TRUE(screen_.PutBack());
  EXPECT_EQ(Files(), (std::set<std::string>{"SAMPLE.RAY", "TEMP"}));
  const std::string temp = FileBytes("TEMP");
  EXPECT_EQ(temp, CrLf(sample.kept).substr(0, temp.size()));
}

// Signals whose standard action ends a process, other than the four that
// end a run by the user's wish: the run ends by each of them all the same,
// with the terminal put back. SIGTRAP and SIGSYS come from kill here, not
// from an instruction, so the run ends by them as by any other.
class OtherEndingSignal : public TerminalE2eTest, public ::testing::WithParamInterface<int> {};

TEST_P(OtherEndingSignal, PutsTheTerminalBackAndEndsTheRunByIt) {
  const Sample sample = BriefSample(2);
  StartOnStalledInput(sample);
  ASSERT_TRUE(ShowsWithin(FilteringRows(sample.kept[2]), std::chrono::seconds(20)));
  screen_.Signal(GetParam());
  EXPECT_EQ(Ended(), 128 + GetParam());
  EXPECT_TRUE(ShowsRows(screen_.Rows(), FilteringRows(sample.kept[2])));
  EXPECT_TRUE(screen_.PutBack());
}

INSTANTIATE_TEST_SUITE_P(Signals, OtherEndingSignal,
                         ::testing::Values(SIGUSR1, SIGUSR2, SIGXCPU, SIGALRM, SIGVTALRM, SIGPROF,
                                           SIGABRT, SIGTRAP, SIGSYS),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

TEST_F(TerminalE2eTest, SignalIgnoredAtStartStaysIgnored) {
  const Sample sample = BriefSample(2);
  StartOnStalledInput(sample, "trap '' USR1; exec " + ShellQuote(kConverter) + " sample out -b");
  ASSERT_TRUE(ShowsWithin(FilteringRows(sample.kept[2]), std::chrono::seconds(20)));
  screen_.Signal(SIGUSR1);
  FeedTheRest(sample);
  EXPECT_EQ(Ended(), 0);
  EXPECT_EQ(FileBytes("OUT.TXT"), CrLf(sample.joined));
}

// --- Output stopped with Ctrl-S --------------------------------------------

// Ctrl-S stops the terminal's output while the run has lines to show. A run
// that ends by itself cannot end before Ctrl-Q lets its output go on, as any
// program whose output is stopped; a signal ends it at once and lets the
// output go on first, so that the cursor it shows is not lost. Either way
// the cursor is shown after Ctrl-Q, and every mode is as before the run.
class EndWithOutputStopped : public TerminalE2eTest, public ::testing::WithParamInterface<int> {
 protected:
  /// Ctrl-S on a run that waits on its input, then the rest of `sample`
  /// fed (and the input closed when `close`): the run has lines to show and
  /// cannot show them.
  void StopOutputAndFeedTheRest(const Sample& sample, bool close) {
    screen_.SendKeys({"C-s"});
    ASSERT_TRUE(PollUntil(std::chrono::seconds(20), [&] { return screen_.OutputStopped(); }));
    if (close) {
      FeedTheRest(sample);
    } else {
      input_->Write(sample.input.substr(FirstTriangle(sample).size()));
    }
  }
};

TEST_P(EndWithOutputStopped, ShowsTheCursorOnceTheOutputGoesOn) {
  const int signal = GetParam();
  const Sample sample = BriefSample(2);
  StartOnStalledInput(sample, "stty -a >BEFORE; exec " + ShellQuote(kConverter) + " sample out -b");
  ASSERT_TRUE(ShowsWithin(FilteringRows(sample.kept[2]), std::chrono::seconds(20)));
  const int pid = Converter();
  StopOutputAndFeedTheRest(sample, signal == 0);
  ASSERT_TRUE(WaitUntilBlocked(pid));
  EXPECT_FALSE(ProcessEnded(pid));
  if (signal == 0) {
    screen_.SendKeys({"C-q"});
    EXPECT_EQ(Ended(), 0);
    EXPECT_TRUE(ShowsRows(screen_.Rows(), DoneRows(2)));
    EXPECT_EQ(FileBytes("OUT.TXT"), CrLf(sample.joined));
  } else {
    screen_.Signal(signal);
    EXPECT_EQ(Ended(), 128 + signal);
    EXPECT_FALSE(screen_.OutputStopped());
    screen_.SendKeys({"C-q"});
  }
  EXPECT_TRUE(screen_.PutBack());
  EXPECT_EQ(screen_.TerminalSettings(), FileBytes("BEFORE"));
}

INSTANTIATE_TEST_SUITE_P(Ends, EndWithOutputStopped,
                         ::testing::Values(0, SIGTERM, SIGHUP, SIGQUIT, SIGABRT),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 0 ? std::string("InputEnds")
                                                  : std::string(sigabbrev_np(info.param));
                         });

// SIGTSTP from elsewhere while the output is stopped: the stopped run gives
// the shell the terminal with its output going and the cursor shown.
TEST_F(EndWithOutputStopped, SignalStopGivesTheShellTheTerminalWithTheCursorShown) {
  const Sample sample = BriefSample(2);
  const int pid = StartFromAnInteractiveShell(sample);
  ASSERT_GT(pid, 0) << screen_.Text();
  StopOutputAndFeedTheRest(sample, false);
  ASSERT_TRUE(WaitUntilBlocked(pid));

  screen_.Signal(SIGTSTP);
  ASSERT_TRUE(PollUntil(std::chrono::seconds(20), [&] { return ProcessState(pid) == 'T'; }));
  EXPECT_FALSE(screen_.OutputStopped());
  screen_.SendKeys({"C-q"});
  ASSERT_TRUE(screen_.WaitForText("Stopped"));
  EXPECT_TRUE(screen_.PutBack()) << "while stopped";

  screen_.SendText("fg");
  screen_.SendKeys({"Enter"});
  input_->Close();
  ASSERT_TRUE(PollUntil(std::chrono::seconds(20), [&] { return ProcessEnded(pid); }));
  EXPECT_TRUE(screen_.PutBack()) << "after the end";
  EXPECT_EQ(FileBytes("OUT.TXT"), CrLf(sample.joined));
}

// --- A terminal that cannot address cells ----------------------------------

TEST_F(TerminalE2eTest, DumbTerminalGetsThePlainStreamAndNoKeyPrompt) {
  for (const char* name : {"BriefDashB", "IncompleteLastGroup"}) {
    SCOPED_TRACE(name);
    const Scenario& scenario = ConversionScenario(name);
    UseDirectory(name);
    WriteFiles(scenario.before);
    TmuxScreen screen;
    std::string commandLine = "TERM=dumb exec " + ShellQuote(kConverter);
    for (const std::string& word : scenario.words) commandLine += " " + ShellQuote(word);
    StartShell(screen, commandLine);
    ASSERT_TRUE(screen.WaitForExit()) << screen.Text();
    EXPECT_EQ(screen.ExitStatus(), scenario.status);
    EXPECT_TRUE(ShowsRows(screen.Rows(), DumbTerminalRows(scenario.stream)));
    EXPECT_TRUE(SameFiles(FileContents(), scenario.after));
  }
}

// Nothing of the data acts on such a terminal: the window keeps its title,
// the cursor stays shown, no colour appears. The same run with its output
// redirected to a file writes the data's bytes as they are.
TEST_F(TerminalE2eTest, DumbTerminalShowsControlBytesOfTheDataAsQuestionMarks) {
  const Scenario& scenario = ConversionScenario("ControlBytesOfTheDataPassAsTheyAre");
  WriteFiles(scenario.before);
  std::string run = "TERM=dumb " + ShellQuote(kConverter);
  for (const std::string& word : scenario.words) run += " " + ShellQuote(word);
  StartShell(screen_, run + " && " + run + " >STREAM");
  ASSERT_TRUE(screen_.WaitForExit()) << screen_.Text();
  EXPECT_EQ(screen_.ExitStatus(), 0);
  EXPECT_TRUE(ShowsRows(screen_.Rows(), DumbTerminalRows(scenario.stream)));
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(screen_.Title(), host);
  EXPECT_TRUE(screen_.CursorVisible());
  EXPECT_EQ(screen_.RowsWithAttributes().find('\x1b'), std::string::npos) << "a colour was set";
  FileMap after = scenario.after;
  after["STREAM"] = scenario.stream;
  EXPECT_TRUE(SameFiles(FileContents(), after));
}

// --- Memory ---------------------------------------------------------------

// How a run may end when memory runs out: converted, or the set-up failure,
// or the fatal report of 7 or 14; or the host's loader could not even load
// the program (127, and the loader's message on standard error, to which the
// program itself never writes). Never an abort or another signal.
::testing::AssertionResult EndedWithoutAnAbort(const ProgramResult& result) {
  const std::string last = LastLine(result.out);
  const bool ended =
      result.exitStatus == 0 ||
      (result.exitStatus == 1 && result.out == "\r\nError during run-time initialization\r\n") ||
      (result.exitStatus == 7 &&
       (result.out == "\r\nOut of memory\r\n" || IsReportLine(last, "Out of memory"))) ||
      (result.exitStatus == 14 && IsReportLine(last, "Out of string space")) ||
      (result.exitStatus == 127 && result.out.empty() && !result.err.empty());
  if (ended) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "status " << result.exitStatus << ": " << result.out << result.err;
}

TEST_F(TerminalE2eTest, TightAddressSpaceEndsWithOutOfMemoryAndNeverAnAbort) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizers' runtime reserves far more address space than any limit "
                  "that could make the program run short; the debug build runs this test: "
               << kSanitizerSkippedTestsCommand;
#endif
  const Scenario& scenario = ConversionScenario("BriefDashB");
  WriteFiles(scenario.before);
  const auto runUnder = [&](long long limit) {
    return Run(std::vector<std::string>{kLimitedExec, "--as", std::to_string(limit)} +
               ConverterArgv(scenario.words));
  };
  // The least limit (to 64 KiB) under which the run converts.
  constexpr long long kStep = 64 * 1024;
  long long fails = kStep;
  long long converts = 1024 * kStep;
  ASSERT_EQ(runUnder(converts).exitStatus, 0);
  while (converts - fails > kStep) {
    const long long middle = (fails + converts) / 2;
    (runUnder(middle).exitStatus == 0 ? converts : fails) = middle;
  }
  // Every limit of the last megabyte below it, a few KiB apart.
  std::vector<long long> limits;
  for (long long limit = converts - 1024 * 1024; limit <= converts; limit += 8 * 1024) {
    limits.push_back(limit);
  }
  std::set<int> statuses;
  for (long long limit : limits) {
    const ProgramResult result = runUnder(limit);
    EXPECT_TRUE(EndedWithoutAnAbort(result)) << "limit " << limit;
    statuses.insert(result.exitStatus);
  }
  EXPECT_TRUE(statuses.contains(7)) << "no limit ran short of memory in the program itself";

  // The same limits on the terminal, one run after another in one pane.
  std::string loop = "for limit in";
  for (long long limit : limits) loop += " " + std::to_string(limit);
  loop += "; do " + ShellQuote(kLimitedExec) + " --as $limit " + ShellQuote(kConverter) +
          " sample out -b </dev/null; echo $? >>STATUSES; done";
  StartShell(screen_, loop);
  ASSERT_TRUE(screen_.WaitForExit(std::chrono::seconds(120)));
  std::istringstream found(FileBytes("STATUSES"));
  std::set<int> onTerminal;
  for (int status; found >> status;) onTerminal.insert(status);
  EXPECT_TRUE(onTerminal.contains(7));
  for (int status : onTerminal) {
    EXPECT_TRUE(status == 0 || status == 1 || status == 7 || status == 14 || status == 127)
        << status;
  }
  EXPECT_TRUE(screen_.PutBack());
}

}  // namespace
}  // namespace trijam::testing
