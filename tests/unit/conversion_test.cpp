// Whole runs of the converter in process, on a fake terminal and an
// in-memory file system whose working directory is /work: every scenario of
// the shared table (which the end-to-end tests run on the real program
// too), redirected and on the console, and failures that only the fake file
// system brings about.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "conversion/driver.h"
#include "conversion/filtering_pass.h"
#include "conversion/grouping_pass.h"
#include "conversion/program_state.h"
#include "fakes/fake_host_files.h"
#include "fakes/fake_terminal.h"
#include "services/runtime.h"
#include "support/conversion_scenarios.h"
#include "support/crlf.h"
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

TEST(JoinGroup, ThreeLinesInOrderFourWithTheFirstMovedLast) {
  std::array<ByteString, 11> lines;
  lines[1] = "a";
  lines[2] = "b ";
  lines[3] = "c";
  lines[4] = "d";
  ByteString joined = "left over";
  JoinGroupInto(lines, 3, joined);
  EXPECT_EQ(joined.View(), "ab c");
  JoinGroupInto(lines, 4, joined);
  EXPECT_EQ(joined.View(), "b cda");
}

}  // namespace
}  // namespace trijam
