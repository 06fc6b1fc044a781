// Whole runs of the converter in process, on a fake terminal and an
// in-memory file system whose working directory is /work: every scenario of
// the shared table (which the end-to-end tests run on the real program
// too), redirected and on the console, and failures that only the fake file
// system brings about.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "conversion/driver.h"
#include "conversion/filtering_pass.h"
#include "conversion/grouping_pass.h"
#include "conversion/program_state.h"
#include "fakes/fake_host_files.h"
#include "fakes/fake_terminal.h"
#include "services/channel_record.h"
#include "services/fast_path.h"
#include "services/runtime.h"
#include "support/conversion_scenarios.h"
#include "support/crlf.h"
#include "support/run_trace.h"
#include "support/scratch_dir.h"
#include "support/screen_text.h"
#include "support/text_match.h"

namespace trijam {
namespace {

const std::string kDir = "/work/";

using testing::CrLf;

class ConversionRun : public ::testing::Test {
 protected:
  // Also called again by tests that run several cases: each starts on a fresh
  // file system, with no failure left over from the case before.
  void SetUp() override {
    ResetProgramState();
    files_ = FakeHostFiles();
    files_.AddDirectory("/work");
    files_.SetWorkingDirectory("/work");
  }

  void WriteFiles(const testing::FileMap& files) {
    for (const auto& [name, bytes] : files) files_.AddFile(kDir + name, bytes);
  }
  /// The entries of the working directory, as testing::FileContents gives
  /// them for a real one.
  testing::FileMap Files() {
    std::vector<HostDirectoryEntry> entries;
    EXPECT_EQ(files_.ListDirectory("/work", entries), 0);
    testing::FileMap contents;
    for (const HostDirectoryEntry& entry : entries) {
      if (entry.directory) {
        contents[entry.name + "/"] = "";
      } else {
        contents[entry.name] = files_.FileBytes(kDir + entry.name);
      }
    }
    return contents;
  }

  /// Runs the converter with `arguments`; `redirected` sends standard output
  /// to a stream instead of the terminal.
  int RunConverter(std::vector<std::string> arguments, bool redirected = false) {
    FakeTerminal terminal(80, 25, !redirected);
    Runtime runtime(terminal, files_, std::move(arguments));
    const int status = runtime.Run(RunConversion);
    rows_.clear();
    const ScreenGrid& grid = runtime.TheConsole().Grid();
    for (int row = 1; row <= grid.Height(); ++row) {
      std::string text;
      for (int column = 1; column <= grid.Width(); ++column) {
        text += static_cast<char>(grid.At(row, column).code);
      }
      rows_.push_back(testing::TrimmedRight(text));
    }
    cursor_ = {runtime.TheConsole().OutputRow(), runtime.TheConsole().OutputColumn()};
    stream_ = terminal.stream;
    keyPrompts_ =
        static_cast<int>(std::count(terminal.calls.begin(), terminal.calls.end(), "wait"));
    return status;
  }

  FakeHostFiles files_;
  std::vector<std::string> rows_;  // the screen after the run, trailing blanks removed
  testing::CursorPlace cursor_;
  std::string stream_;
  int keyPrompts_ = 0;
};

// Every scenario of the shared table, on both kinds of standard output.
class ConversionScenarioRun : public ConversionRun,
                              public ::testing::WithParamInterface<std::string> {
 protected:
  const testing::Scenario& TheScenario() const { return testing::ConversionScenario(GetParam()); }
};

TEST_P(ConversionScenarioRun, RedirectedRunLeavesTheFilesAndTheStream) {
  const testing::Scenario& scenario = TheScenario();
  WriteFiles(scenario.before);
  EXPECT_EQ(RunConverter(scenario.words, true), scenario.status);
  EXPECT_TRUE(testing::SameFiles(Files(), scenario.after));
  EXPECT_TRUE(testing::MatchesPattern(stream_, scenario.stream));
  EXPECT_EQ(keyPrompts_, 0);
}

TEST_P(ConversionScenarioRun, RunOnTheConsoleLeavesTheFilesAndTheScreen) {
  const testing::Scenario& scenario = TheScenario();
  WriteFiles(scenario.before);
  EXPECT_EQ(RunConverter(scenario.words), scenario.status);
  EXPECT_TRUE(testing::SameFiles(Files(), scenario.after));
  if (!scenario.screen.empty()) {
    EXPECT_TRUE(testing::ShowsRows(rows_, scenario.screen));
  }
  if (scenario.cursor != testing::CursorPlace{}) {
    EXPECT_EQ(cursor_, scenario.cursor);
  }
  EXPECT_EQ(keyPrompts_, scenario.keyPrompt ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Table, ConversionScenarioRun,
                         ::testing::ValuesIn(testing::ConversionScenarioNames()),
                         testing::ScenarioTestName);

TEST_F(ConversionRun, UsageOpensNoFile) {
  for (const char* name :
       {"UsageWithoutWords", "UsageWithOneWord", "UsageWithTwoWords", "UsageWithBlankWords"}) {
    SCOPED_TRACE(name);
    SetUp();
    EXPECT_EQ(RunConverter(testing::ConversionScenario(name).words), 2);
    EXPECT_EQ(files_.CountOf(HostCall::kOpen) + files_.CountOf(HostCall::kCreate), 0u);
  }
}

TEST_F(ConversionRun, JoiningAndWritingAGroupFailAtOneStatement) {
  const auto failureAt = [this](const std::string& input, const std::string& failingWrite) {
    SetUp();
    WriteFiles({{"SAMPLE.RAY", input}});
    if (!failingWrite.empty()) files_.FailOnPath(HostCall::kWrite, kDir + failingWrite, EIO);
    EXPECT_NE(RunConverter({"sample", "out", "-b"}, true), 0);
    const std::optional<std::string> location = testing::ReportLocation(testing::LastLine(stream_));
    EXPECT_TRUE(location.has_value()) << stream_;
    return location.value_or("");
  };
  const std::string tooLong(11000, 'x');
  const std::string joinFails = failureAt(CrLf({tooLong, tooLong, tooLong}), "");
  // Joined lines longer than the channel's buffer are written by their print.
  const std::string wide(200, 'w');
  const std::string writeFails = failureAt(CrLf({wide, wide, wide}), "OUT.TXT");
  const std::string readFails = failureAt(CrLf({"1"}), "");
  EXPECT_EQ(joinFails, writeFails);
  EXPECT_NE(joinFails, readFails);
}

// --- The fast path and the fallback ----------------------------------------

// A run as the fast path and the fallback both see it: the files before,
// the words, the terminal, and a fault of the host set up before the run.
struct FastPathCase {
  std::string name;
  testing::FileMap before;
  std::vector<std::string> words;
  bool redirected = true;
  ScreenSize size = {80, 25};
  std::function<void(FakeHostFiles&)> fault = {};
};

using testing::RunTrace;

RunTrace RunTraced(const FastPathCase& c, bool fast) {
  FakeHostFiles host;
  host.AddDirectory("/work");
  host.SetWorkingDirectory("/work");
  for (const auto& [name, bytes] : c.before) host.AddFile(kDir + name, bytes);
  if (c.fault) c.fault(host);
  FakeTerminal terminal(c.size.width, c.size.height, !c.redirected);
  return testing::RunTraced(host, "/work", terminal, c.words, fast);
}

// Success when both lists hold the same strings; otherwise names the first
// place where they part.
::testing::AssertionResult SameList(const std::vector<std::string>& actual,
                                    const std::vector<std::string>& expected) {
  for (std::size_t i = 0; i < std::min(actual.size(), expected.size()); ++i) {
    if (actual[i] != expected[i]) {
      return ::testing::AssertionFailure()
             << "item " << i << ": " << testing::SameBytes(actual[i], expected[i]).message();
    }
  }
  if (actual.size() != expected.size()) {
    return ::testing::AssertionFailure() << actual.size() << " items, not " << expected.size();
  }
  return ::testing::AssertionSuccess();
}

void ExpectSameRuns(const RunTrace& fast, const RunTrace& fallback) {
  EXPECT_EQ(fast.status, fallback.status);
  EXPECT_TRUE(testing::SameFiles(fast.files, fallback.files));
  EXPECT_TRUE(testing::SameBytes(fast.stream, fallback.stream));
  EXPECT_TRUE(SameList(fast.screen, fallback.screen)) << "screen";
  EXPECT_EQ(fast.cursor, fallback.cursor);
  EXPECT_TRUE(SameList(fast.shown, fallback.shown)) << "last frame";
  EXPECT_EQ(fast.shownOutput, fallback.shownOutput);
  EXPECT_EQ(fast.frames, fallback.frames);
  EXPECT_EQ(fast.terminalCalls, fallback.terminalCalls);
  EXPECT_TRUE(SameList(fast.hostCalls, fallback.hostCalls)) << "host calls";
  EXPECT_TRUE(SameList(fast.state, fallback.state)) << "program state";
  EXPECT_EQ(fast.openHandles, fallback.openHandles);
}

// Runs `c` with the fast path and with the fallback alone, expects the
// same of both, and returns how many iterations went the fast path.
std::int64_t ExpectSameBothWays(const FastPathCase& c) {
  SCOPED_TRACE(c.name);
  const std::int64_t before = FastIterations;
  const RunTrace fast = RunTraced(c, true);
  const std::int64_t ran = FastIterations - before;
  ExpectSameRuns(fast, RunTraced(c, false));
  return ran;
}

// `count` vertex lines of `width` bytes, numbered, in triangles of
// `groupSize` lines with an empty line after each, below a header.
std::string Triangles(int count, std::size_t width, int groupSize) {
  std::string bytes = "{ header }\r\n\r\n";
  for (int i = 0; i < count; ++i) {
    std::string line = " " + std::to_string(i) + " ";
    line.resize(width, '7');
    bytes += line + "\r\n";
    if (i % groupSize == groupSize - 1) bytes += "\r\n";
  }
  return bytes;
}

FastPathCase Convert(std::string name, std::string input, std::string option = "-b") {
  return {.name = std::move(name),
          .before = {{"IN.RAY", std::move(input)}},
          .words = {"in", "out", std::move(option)}};
}

FastPathCase OnScreen(FastPathCase c, ScreenSize size = {80, 25}) {
  c.name += " on a " + std::to_string(size.width) + " x " + std::to_string(size.height) + " screen";
  c.redirected = false;
  c.size = size;
  return c;
}

// Every scenario of the shared table, both ways, redirected and on the console.
TEST_P(ConversionScenarioRun, TheFastPathLeavesWhatTheFallbackLeaves) {
  const testing::Scenario& scenario = TheScenario();
  const FastPathCase redirected{
      .name = scenario.name, .before = scenario.before, .words = scenario.words};
  ExpectSameBothWays(redirected);
  ExpectSameBothWays(OnScreen(redirected));
}

// Lines that the fast path cannot take among lines that it can: a control
// byte in a kept line, in a dropped line, in TEMP; a line end the reader
// treats on its own; the end of the data.
TEST(FastPathTest, SpecialBytesGoTheFallback) {
  const std::string plain = Triangles(60, 24, 3);
  const struct {
    const char* name;
    std::string line;
  } specials[] = {
      {"a tab", "a\tb"},
      {"a NUL", std::string("a\0b", 3)},
      {"LF CR", "a\n\rb"},
      {"a lone CR", "a\rb"},
      {"CR CR LF", "a\r"},
      {"a console control byte",
       "a\x0c"
       "b"},
      {"a bell", "\x07"},
      {"a dropped line with a tab", "{\t}"},
      {"Ctrl-Z",
       "ab\x1a"
       "cd"},
  };
  for (const auto& special : specials) {
    const std::string input = plain + special.line + "\r\n" + plain;
    for (const char* option : {"-b", "-c"}) {
      const FastPathCase c = Convert(std::string(special.name) + " " + option, input, option);
      EXPECT_GT(ExpectSameBothWays(c), 0) << c.name;
      EXPECT_GT(ExpectSameBothWays(OnScreen(c)), 0) << c.name;
    }
  }
}

// Lines ended by LF alone go the fast path as lines ended by CR LF do: only
// a statement at a block's end falls back, and the run leaves the
// output, the stream and the screen that the same lines ended by CR LF
// leave.
TEST(FastPathTest, LinesEndedByLfGoTheFastPath) {
  const std::string crLf = Triangles(240, 24, 3);
  std::string lf = crLf;
  std::erase(lf, '\r');
  for (const char* option : {"-b", "-c"}) {
    const int groupSize = std::string(option) == "-b" ? 3 : 4;
    const FastPathCase withCrLf = Convert(std::string("CR LF ") + option, crLf, option);
    const FastPathCase withLf = Convert(std::string("LF ") + option, lf, option);
    for (const FastPathCase& c : {withLf, OnScreen(withLf)}) {
      // Every iteration and group but at most one at each block's end of
      // the input, TEMP (both passes) and the output.
      const std::size_t lines = std::size_t(std::count(lf.begin(), lf.end(), '\n'));
      const std::size_t kept = 240;
      const auto blocks = [](std::size_t bytes) { return bytes / ChannelRecord::kBlockSize + 1; };
      const std::size_t steps = lines + kept / std::size_t(groupSize);
      const std::size_t blockEnds = blocks(lf.size()) + 3 * blocks(kept * 26);
      EXPECT_GE(ExpectSameBothWays(c), std::int64_t(steps - blockEnds)) << c.name;
    }
    for (const bool screen : {false, true}) {
      const RunTrace fromLf = RunTraced(screen ? OnScreen(withLf) : withLf, true);
      const RunTrace fromCrLf = RunTraced(screen ? OnScreen(withCrLf) : withCrLf, true);
      SCOPED_TRACE(option);
      EXPECT_EQ(fromLf.status, 0);
      EXPECT_EQ(fromLf.files.at("OUT.TXT"), fromCrLf.files.at("OUT.TXT"));
      EXPECT_TRUE(testing::SameBytes(fromLf.stream, fromCrLf.stream));
      EXPECT_TRUE(SameList(fromLf.screen, fromCrLf.screen)) << "screen";
      EXPECT_EQ(fromLf.terminalCalls, fromCrLf.terminalCalls);
      EXPECT_TRUE(SameList(fromLf.state, fromCrLf.state)) << "program state";
    }
  }
}

// The 512-byte blocks of the input, of TEMP and of the output end at every
// place of a line, line end and group in turn as the first line grows by a
// byte: inside a line, on its CR, between CR and LF, right after LF, with
// room for a line exactly or a byte short of it.
TEST(FastPathTest, BlocksEndingAnywhereGoTheFallback) {
  for (std::size_t first = 1; first <= 80; ++first) {
    const std::string input = std::string(first, 'F') + "\r\n" + Triangles(90, 23, 3);
    for (const char* option : {"-b", "-c"}) {
      const FastPathCase c =
          Convert("first line " + std::to_string(first) + " " + option, input, option);
      EXPECT_GT(ExpectSameBothWays(c), 0) << c.name;
    }
  }
  // TEMP's lines of 62 bytes and CR LF fill its blocks exactly, and so do the
  // output's lines of three lines of 42 bytes.
  EXPECT_GT(ExpectSameBothWays(Convert("TEMP blocks filled exactly", Triangles(60, 62, 3))), 0);
  EXPECT_GT(ExpectSameBothWays(Convert("output blocks filled exactly", Triangles(60, 42, 3))), 0);
}

// Echoes around the longest that fits the row after the echo place, on
// screens of several sizes: one that fits, one that needs a line end first
// and wraps, one that scrolls, and an echo place off the screen (5 rows:
// the echo raises 5).
TEST(FastPathTest, EchoesThatWouldNotFitGoTheFallback) {
  std::string input = Triangles(30, 24, 3);
  for (const std::size_t width : {38, 39, 40, 78, 79, 80, 81, 255, 256, 300}) {
    input += std::string(width, 'W') + "\r\n";
  }
  input += Triangles(30, 24, 3);
  for (const char* option : {"-b", "-c"}) {
    const FastPathCase c = Convert(std::string("long echoes ") + option, input, option);
    EXPECT_GT(ExpectSameBothWays(c), 0);
    for (const ScreenSize size : {ScreenSize{80, 25}, ScreenSize{40, 25}, ScreenSize{80, 7},
                                  ScreenSize{80, 8}, ScreenSize{255, 255}}) {
      EXPECT_GT(ExpectSameBothWays(OnScreen(c, size)), 0);
    }
  }
  // Only the dropped lines before the first kept one can go the fast path.
  EXPECT_GT(
      ExpectSameBothWays(OnScreen(Convert("no echo place", "{\r\n\r\n{ x }\r\nkept\r\n"), {80, 5})),
      0);
}

// A line or a joined line too long for a string, after lines and groups
// that went the fast path: 5 at the read or at the join, with the state the
// fast path stored.
TEST(FastPathTest, TheLengthLimitIsMetAtTheSameStatement) {
  const std::string before = Triangles(45, 24, 3);
  const std::string longest(ChannelRecord::kLongestLine, 'L');
  const std::string wide(11000, 'w');
  const FastPathCase cases[] = {
      Convert("the longest line", before + longest + "\r\n" + before),
      Convert("a line one byte longer", before + longest + "L\r\n" + before),
      Convert("a joined line too long", before + wide + "\r\n" + wide + "\r\n" + wide + "\r\n"),
      Convert("a joined line just short enough",
              before + wide + "\r\n" + wide + "\r\n" + std::string(10767, 'w') + "\r\n" + before),
  };
  for (const FastPathCase& c : cases) {
    EXPECT_GT(ExpectSameBothWays(c), 0) << c.name;
    EXPECT_GT(ExpectSameBothWays(OnScreen(c)), 0) << c.name;
  }
}

// A failure of the host at the block read or written after a run of fast
// iterations, in either pass: reported at the same statement, with the same
// files and the same state.
TEST(FastPathTest, AHostFailureAfterFastIterationsIsReportedAtTheSameStatement) {
  const std::string input = Triangles(150, 24, 3);  // 8 input blocks, 8 of TEMP, 7 of output
  std::vector<FastPathCase> cases;
  for (int nth = 1; nth <= 16; ++nth) {
    const std::string n = std::to_string(nth);
    FastPathCase write = Convert("write " + n + " denied", input);
    write.fault = [nth](FakeHostFiles& host) { host.FailNext(HostCall::kWrite, EIO, nth); };
    cases.push_back(write);
    FastPathCase full = Convert("write " + n + " short", input, "-c");
    full.fault = [nth](FakeHostFiles& host) { host.ShortenWrite(100, nth); };
    cases.push_back(full);
    // The first read comes before any line; the one after it, after fast lines.
    FastPathCase read = Convert("read " + std::to_string(nth + 1) + " fails", input, "-c");
    read.fault = [nth](FakeHostFiles& host) { host.FailNext(HostCall::kRead, EIO, nth + 1); };
    cases.push_back(read);
  }
  for (const FastPathCase& c : cases) {
    const std::int64_t before = FastIterations;
    const RunTrace fast = RunTraced(c, true);
    EXPECT_GT(FastIterations - before, 0) << c.name;
    const RunTrace fallback = RunTraced(c, false);
    SCOPED_TRACE(c.name);
    EXPECT_NE(fast.status, 0);
    EXPECT_TRUE(testing::ReportLocation(testing::LastLine(fast.stream)).has_value());
    ExpectSameRuns(fast, fallback);
  }
}

// The ends of the grouping: an incomplete last group and a last line without
// a line end after fast groups, an option that is none after fast filtering.
TEST(FastPathTest, TheEndOfTheDataGoesTheFallback) {
  const std::string triangles = Triangles(90, 24, 3);
  const FastPathCase cases[] = {
      Convert("an incomplete last group", triangles + "one\r\ntwo\r\n"),
      Convert("an incomplete last group of four", triangles + "one\r\n", "-c"),
      Convert("no line end at the end", triangles + "one\r\ntwo\r\nthree"),
      Convert("no option", triangles, "-x"),
  };
  for (const FastPathCase& c : cases) {
    EXPECT_GT(ExpectSameBothWays(c), 0) << c.name;
    EXPECT_GT(ExpectSameBothWays(OnScreen(c)), 0) << c.name;
  }
}

TEST(KeepsLine, DropsOnlyEmptyLinesAndLinesStartingWithABrace) {
  struct Case {
    std::string line;
    bool kept;
  };
  const Case cases[] = {{"", false},
                        {"{", false},
                        {"{ x", false},
                        {" {", true},
                        {"a{", true},
                        {"   ", true},
                        {std::string(1, '\0'), true}};
  for (const Case& c : cases) EXPECT_EQ(KeepsLine(ByteString(c.line)), c.kept) << c.line;
}

TEST(JoinOrder, ThreeLinesInOrderFourWithTheFirstMovedLast) {
  const auto order = [](int groupSize) {
    const std::span<const int> slots = JoinOrder(groupSize);
    return std::vector<int>(slots.begin(), slots.end());
  };
  EXPECT_EQ(order(3), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(order(4), (std::vector<int>{2, 3, 4, 1}));
}

}  // namespace
}  // namespace trijam
