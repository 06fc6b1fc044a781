// The built converter on real files in a scratch working directory: every
// scenario of the shared table with standard output redirected to a pipe,
// and the ones whose screen a person sees on a real 80 x 25 terminal (tmux,
// LANG=C.UTF-8), where the cursor, the colour, the key prompt and the
// terminal's modes are real.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "e2e/end_to_end_test.h"
#include "support/conversion_scenarios.h"
#include "support/crlf.h"
#include "support/text_match.h"

namespace trijam::testing {
namespace {

class ConverterScenario : public EndToEndTest, public ::testing::WithParamInterface<std::string> {
 protected:
  const Scenario& TheScenario() const { return ConversionScenario(GetParam()); }
};

TEST_P(ConverterScenario, RedirectedRunLeavesTheFilesAndTheStream) {
  const Scenario& scenario = TheScenario();
  WriteFiles(scenario.before);
  const ProgramResult result = RunConverter(scenario.words);
  EXPECT_EQ(result.exitStatus, scenario.status);
  EXPECT_TRUE(SameFiles(FileContents(), scenario.after));
  EXPECT_TRUE(MatchesPattern(result.out, scenario.stream));
  EXPECT_EQ(result.err, "");
}

INSTANTIATE_TEST_SUITE_P(Table, ConverterScenario, ::testing::ValuesIn(ConversionScenarioNames()),
                         ScenarioTestName);

using ConverterOnScreen = ConverterScenario;

TEST_P(ConverterOnScreen, ShowsTheScreenAndPutsTheTerminalBack) {
  const Scenario& scenario = TheScenario();
  WriteFiles(scenario.before);
  TmuxScreen screen;
  EXPECT_EQ(RunConverterOnScreen(screen, scenario.words, scenario.keyPrompt), scenario.status);
  EXPECT_TRUE(ShowsRows(screen.Rows(), scenario.screen));
  EXPECT_EQ(screen.Cursor(), scenario.cursor);
  EXPECT_TRUE(screen.InNormalColour());
  EXPECT_TRUE(screen.PutBack());
  EXPECT_TRUE(SameFiles(FileContents(), scenario.after));
}

// The runs whose screen matters to a person: each layout, the usage, each
// way of failing, a long echoed line, a large count, data whose control
// bytes would act on a terminal that took them, and files with LF line
// ends.
INSTANTIATE_TEST_SUITE_P(
    Terminal, ConverterOnScreen,
    ::testing::Values("BriefDashB", "BriefSlashUpperB", "ColourDashC", "ColourSlashC",
                      "UsageWithoutWords", "MissingInputIsNamed",
                      "UnrecognisedOptionAfterKeptLines", "UnrecognisedOptionWithNothingKept",
                      "IncompleteLastGroup", "LongEchoedLine", "MoreTrianglesThanSixteenBitsHold",
                      "ControlBytesOfTheDataPassAsTheyAre", "FractintBriefLf", "FractintColourLf"),
    ScenarioTestName);

using ConverterRun = EndToEndTest;

// The location in the fatal report names the failing statement.
TEST_F(ConverterRun, DifferentFailingStatementsGiveDifferentLocations) {
  const auto locationOf = [this](const std::string& name) {
    const Scenario& scenario = ConversionScenario(name);
    UseDirectory(name);
    WriteFiles(scenario.before);
    return ReportLocation(LastLine(RunConverter(scenario.words).out));
  };
  const std::optional<std::string> optionAt = locationOf("UnrecognisedOptionAfterKeptLines");
  const std::optional<std::string> groupAt = locationOf("IncompleteFirstGroup");
  ASSERT_TRUE(optionAt.has_value());
  ASSERT_TRUE(groupAt.has_value());
  EXPECT_NE(*optionAt, *groupAt);
}

}  // namespace
}  // namespace trijam::testing
