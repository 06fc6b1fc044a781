// The fatal report, the key prompt and the end of a failed run, seen from
// outside: in a real terminal (tmux) and with standard output redirected.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "e2e/program_run.h"
#include "e2e/tmux_screen.h"

namespace trijam::testing {
namespace {

const std::string kRaiseError = std::string(TRIJAM_TEST_PROGRAMS_DIR) + "/raise_error";
const std::string kPrompt = "Hit any key to return to system";

// The report line of `text` found in `output`, or "" when there is none: the
// fixed words, then an address of four upper-case hexadecimal digits, ":"
// and four more.
std::string ReportLine(const std::string& output, const std::string& text) {
  const std::string words = text + " in line No line number in module TRIJAM   at address ";
  const std::size_t start = output.find(words);
  if (start == std::string::npos) return "";
  const std::string address = output.substr(start + words.size(), 9);
  if (address.size() != 9 || address[4] != ':') return "";
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 7, 8}) {
    if (!std::isdigit(static_cast<unsigned char>(address[i])) &&
        (address[i] < 'A' || address[i] > 'F')) {
      return "";
    }
  }
  return words + address;
}

class FatalReportE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("trijam-fatal-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void StartInTerminal(const std::string& number) {
    screen_.RunProgram({kRaiseError, number}, dir_.string());
  }
  void ExpectTerminalPutBack() {
    EXPECT_TRUE(screen_.CursorVisible());
    const TmuxScreen::Modes modes = screen_.TerminalModes();
    EXPECT_TRUE(modes.echo);
    EXPECT_TRUE(modes.canonical);
    EXPECT_TRUE(modes.signals);
  }
  // The whole screen, for failure messages.
  std::string Screen() {
    std::string text;
    for (const std::string& row : screen_.Rows()) text += row + "\n";
    return text;
  }

  static inline int counter_ = 0;
  std::filesystem::path dir_;
  TmuxScreen screen_;
};

TEST_F(FatalReportE2eTest, TerminalShowsTheReportWaitsForAKeyAndIsPutBack) {
  StartInTerminal("62");
  ASSERT_TRUE(screen_.WaitForText(kPrompt)) << Screen();
  EXPECT_EQ(screen_.Row(1), "Raising an error");
  EXPECT_EQ(screen_.Row(2), "Unrecoverable error-- 62");
  EXPECT_EQ(screen_.Row(3), "");
  // 85 bytes: the report wraps from row 4 into row 5.
  const std::string wrapped = screen_.Row(4) + screen_.Row(5);
  EXPECT_EQ(ReportLine(wrapped, "Input past end of file"), wrapped) << Screen();
  EXPECT_EQ(screen_.Row(6), "");
  EXPECT_EQ(screen_.Row(7), kPrompt);
  EXPECT_FALSE(screen_.WaitForExit(std::chrono::milliseconds(500)));

  // Keys typed before the prompt has discarded the typed-ahead ones are
  // lost by design, so keep typing until one is taken.
  bool ended = false;
  for (int attempt = 0; attempt < 40 && !ended; ++attempt) {
    screen_.SendKeys({"Space"});
    ended = screen_.WaitForExit(std::chrono::milliseconds(500));
  }
  ASSERT_TRUE(ended);
  EXPECT_EQ(screen_.ExitStatus(), 62);
  ExpectTerminalPutBack();
}

// While the key prompt waits, the terminal is raw and the cursor hidden:
// the worst moment for a signal to end the run.
class SignalE2eTest : public FatalReportE2eTest, public ::testing::WithParamInterface<int> {};

TEST_P(SignalE2eTest, SignalAtTheKeyPromptEndsTheRunWithTheTerminalPutBack) {
  const int signal = GetParam();
  StartInTerminal("62");
  ASSERT_TRUE(screen_.WaitForText(kPrompt)) << Screen();
  screen_.Signal(signal);
  ASSERT_TRUE(screen_.WaitForExit());
  EXPECT_EQ(screen_.ExitStatus(), 128 + signal);
  ExpectTerminalPutBack();
}

INSTANTIATE_TEST_SUITE_P(EveryEndingSignal, SignalE2eTest,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT));

TEST_F(FatalReportE2eTest, RedirectedReportHasNoPromptAndClosesFilesWithTheirOutput) {
  ProgramOptions options;
  options.workingDir = dir_.string();
  const ProgramResult first = RunProgram({kRaiseError, "11", "held", "HELD.TXT"}, options);
  EXPECT_EQ(first.exitStatus, 11);
  const std::string report = ReportLine(first.out, "Division by zero");
  ASSERT_NE(report, "") << first.out;
  EXPECT_EQ(first.out, "Raising an error\r\nUnrecoverable error-- 11 \r\n\r\n" + report + "\r\n");
  EXPECT_EQ(first.out.find(kPrompt), std::string::npos);
  std::ifstream held(dir_ / "HELD.TXT", std::ios::binary);
  std::stringstream kept;
  kept << held.rdbuf();
  EXPECT_EQ(kept.str(), "kept by the end of the run\r\n");

  // The same failure at the same place is reported at the same address.
  const ProgramResult second = RunProgram({kRaiseError, "11"}, options);
  EXPECT_EQ(second.exitStatus, 11);
  EXPECT_EQ(ReportLine(second.out, "Division by zero"), report) << second.out;
}

TEST_F(FatalReportE2eTest, NumberWithoutTextIsReportedAsUnprintable) {
  const ProgramResult result = RunProgram({kRaiseError, "200"});
  EXPECT_EQ(result.exitStatus, 200);
  EXPECT_NE(ReportLine(result.out, "Unprintable error"), "") << result.out;
}

}  // namespace
}  // namespace trijam::testing
