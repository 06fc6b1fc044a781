// The fatal report, the key prompt and the end of a failed run, seen from
// outside: in a real terminal (tmux) and with standard output redirected.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "e2e/end_to_end_test.h"
#include "support/crlf.h"
#include "support/program_texts.h"
#include "support/screen_text.h"
#include "support/text_match.h"

namespace trijam::testing {
namespace {

const std::string kRaiseError = TestProgram("raise_error");
const std::vector<std::string> kShown = {"Raising an error"};

class FatalReportE2eTest : public EndToEndTest {
 protected:
  void StartInTerminal(const std::string& number) { Start(screen_, {kRaiseError, number}); }

  TmuxScreen screen_;
};

TEST_F(FatalReportE2eTest, TerminalShowsTheReportWaitsForAKeyAndIsPutBack) {
  StartInTerminal("62");
  ASSERT_TRUE(screen_.WaitForText(kKeyPrompt)) << screen_.Text();
  // 85 bytes: the report wraps from row 4 into row 5.
  EXPECT_TRUE(ShowsRows(screen_.Rows(), kShown + ReportRows(62, "Input past end of file")));
  EXPECT_FALSE(screen_.WaitForExit(std::chrono::milliseconds(500)));
  ASSERT_TRUE(screen_.PressUntilExit());
  EXPECT_EQ(screen_.ExitStatus(), 62);
  EXPECT_TRUE(screen_.PutBack());
}

// While the key prompt waits, the terminal is raw and the cursor hidden:
// the worst moment for a signal to end the run.
class SignalE2eTest : public FatalReportE2eTest, public ::testing::WithParamInterface<int> {};

TEST_P(SignalE2eTest, SignalAtTheKeyPromptEndsTheRunWithTheTerminalPutBack) {
  const int signal = GetParam();
  StartInTerminal("62");
  ASSERT_TRUE(screen_.WaitForText(kKeyPrompt)) << screen_.Text();
  screen_.Signal(signal);
  ASSERT_TRUE(screen_.WaitForExit());
  EXPECT_EQ(screen_.ExitStatus(), 128 + signal);
  EXPECT_TRUE(screen_.PutBack());
}

INSTANTIATE_TEST_SUITE_P(EveryEndingSignal, SignalE2eTest,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT));

TEST_F(FatalReportE2eTest, RedirectedReportHasNoPromptAndClosesFilesWithTheirOutput) {
  const ProgramResult first = Run({kRaiseError, "11", "held", "HELD.TXT"});
  EXPECT_EQ(first.exitStatus, 11);
  EXPECT_TRUE(MatchesPattern(first.out,
                             StreamEndingInReport(kShown + HandlerLines(11), "Division by zero")));
  EXPECT_EQ(FileBytes("HELD.TXT"), "kept by the end of the run\r\n");

  // The same failure at the same place is reported at the same address.
  const std::optional<std::string> location = ReportLocation(LastLine(first.out));
  ASSERT_TRUE(location.has_value()) << first.out;
  const ProgramResult second = Run({kRaiseError, "11"});
  EXPECT_EQ(second.exitStatus, 11);
  EXPECT_TRUE(SameBytes(second.out,
                        CrLf(kShown + HandlerLines(11) +
                             std::vector<std::string>{ReportLine("Division by zero", *location)})));
}

TEST_F(FatalReportE2eTest, NumberWithoutTextIsReportedAsUnprintable) {
  const ProgramResult result = Run({kRaiseError, "200"});
  EXPECT_EQ(result.exitStatus, 200);
  EXPECT_TRUE(IsReportLine(LastLine(result.out), "Unprintable error")) << result.out;
}

// A fault of the program itself (an exception that is neither a raised
// error nor an allocation failure) is no fatal report: the run ends as a
// crash, by SIGABRT, with a line on standard error, after everything held
// is written as at every end: the stream, and each block of a file that its
// channel flushed, held back by the host or not (the part of a block left in
// the channel is not, as at an end by a signal).
TEST_F(FatalReportE2eTest, FaultOfTheProgramEndsByAbortAfterWritingWhatIsHeld) {
  const struct {
    const char* failure;
    const char* message;
  } cases[] = {
      {"bug", "raise_error: internal error: std::logic_error: a fault brought about by the test\n"},
      {"bug-int", "raise_error: internal error: an exception of type int\n"},
  };
  const std::string line = "kept by the end of the run\r\n";
  const int lines = 100;
  std::string written;
  for (int i = 0; i < lines; ++i) written += line;
  written.resize(written.size() / 512 * 512);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failure);
    UseDirectory(c.failure);
    const ProgramResult result =
        Run({kRaiseError, c.failure, "held", "HELD.TXT", std::to_string(lines)});
    EXPECT_EQ(result.termSignal, SIGABRT);
    EXPECT_EQ(result.exitStatus, 128 + SIGABRT);
    EXPECT_EQ(result.out, CrLf(kShown));
    EXPECT_EQ(result.err, c.message);
    EXPECT_TRUE(SameBytes(FileBytes("HELD.TXT"), written));
  }
}

// An instruction that faults cannot wait for the program's next step: the
// run ends by its signal at once, with the terminal put back and every
// block handed to the host in its file (a frame not drawn yet stays so).
TEST_F(FatalReportE2eTest, FaultingInstructionEndsByItsSignalWithTheTerminalAndFilesPutRight) {
  const std::string line = "kept by the end of the run\r\n";
  const int lines = 100;
  std::string written;
  for (int i = 0; i < lines; ++i) written += line;
  written.resize(written.size() / 512 * 512);
  Start(screen_, {kRaiseError, "fault", "held", "HELD.TXT", std::to_string(lines)});
  ASSERT_TRUE(screen_.WaitForExit());
  EXPECT_EQ(screen_.ExitStatus(), 128 + SIGILL);
  EXPECT_TRUE(screen_.PutBack());
  EXPECT_TRUE(SameBytes(FileBytes("HELD.TXT"), written));
}

TEST_F(FatalReportE2eTest, FaultOfTheProgramOnTheTerminalPutsItBackBeforeTheAbort) {
  StartInTerminal("bug");
  ASSERT_TRUE(screen_.WaitForExit());
  EXPECT_EQ(screen_.ExitStatus(), 128 + SIGABRT);
  EXPECT_TRUE(ShowsRows(
      screen_.Rows(),
      kShown + std::vector<std::string>{"raise_error: internal error: std::logic_error: a fault "
                                        "brought about by the test"}));
  EXPECT_TRUE(screen_.PutBack());
}

}  // namespace
}  // namespace trijam::testing
