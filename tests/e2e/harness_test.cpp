// The test harnesses themselves: what colleagues' end-to-end tests rely on.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "e2e/program_run.h"
#include "e2e/tmux_screen.h"
#include "support/scratch_dir.h"
#include "support/text_match.h"

namespace trijam::testing {
namespace {

TEST(ProgramRunTest, CapturesExactBytesStatusAndInput) {
  ProgramOptions options;
  options.input = "in";
  // The doubled backslashes leave the escapes for the shell's printf to expand, so the child
  // itself emits CR, LF and a NUL byte; cat then appends whatever arrives on standard input.
  ProgramResult result =
      RunProgram({"/bin/sh", "-c", "printf 'a\\r\\nb\\0'; cat; exit 3"}, options);
  // The explicit length is needed because the literal holds a NUL: a, CR, LF, b, NUL, i, n make 7
  // bytes.
  EXPECT_EQ(result.out, std::string("a\r\nb\0in", 7));
  EXPECT_EQ(result.exitStatus, 3);
}

TEST(ProgramRunTest, ReportsSignalAsStatus) {
  ProgramResult result = RunProgram({"/bin/sh", "-c", "kill -TERM $$"});
  EXPECT_EQ(result.termSignal, SIGTERM);
  // The shell kills itself, so with SIGTERM being 15 the status is 143, as a shell would report
  // it.
  EXPECT_EQ(result.exitStatus, 128 + SIGTERM);
}

TEST(TmuxScreenTest, ShowsFinalScreenCursorAndStatus) {
  TmuxScreen screen;
  screen.Run("printf 'one\\r\\ntwo'; exit 4", "/");
  ASSERT_TRUE(screen.WaitForExit());
  std::vector<std::string> rows = screen.Rows();
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows[0], "one");
  // Row() counts from 1 while the vector counts from 0, so Row(2) is rows[1].
  EXPECT_EQ(screen.Row(2), "two");
  EXPECT_EQ(screen.Row(25), "");
  // Places count from 1 too: three letters on the second row leave the cursor in column 4.
  EXPECT_EQ(screen.Cursor(), (CursorPlace{2, 4}));
  EXPECT_EQ(screen.ExitStatus(), 4);
}

TEST(TmuxScreenTest, TypesKeysIntoThePane) {
  TmuxScreen screen;
  screen.Run("read line; printf '[%s]' \"$line\"", "/");
  screen.SendText("typed");
  screen.SendKeys({"Enter"});
  ASSERT_TRUE(screen.WaitForExit());
  // The terminal's echo of the typed text and Enter takes the first row, so the program's own
  // output starts on the second.
  EXPECT_EQ(screen.Row(2), "[typed]");
}

TEST(TextMatchTest, LocationDigitsAreUpperCaseHexadecimalOnly) {
  const std::string line = ReportLine("Overflow", "00AF:1B2C");
  EXPECT_TRUE(IsReportLine(line, "Overflow"));
  EXPECT_EQ(ReportLocation(line), "00AF:1B2C");
  // Each line breaks one rule: lower-case digits, a wrong separator, a missing digit, a trailing
  // space, another message.
  const std::vector<std::string> wrongLines = {
      ReportLine("Overflow", "00af:1B2C"), ReportLine("Overflow", "00AF-1B2C"),
      ReportLine("Overflow", "00AF:1B2"), line + " ", ReportLine("Division by zero", "00AF:1B2C")};
  for (const std::string& wrong : wrongLines) {
    EXPECT_FALSE(IsReportLine(wrong, "Overflow")) << wrong;
  }
  EXPECT_EQ(ReportLocation(line + "\r\n"), std::nullopt);
  EXPECT_FALSE(SameBytes(line, ReportLine("Overflow")));
}

TEST(ScratchDirTest, RemovesEverythingBelowItEvenInAReadOnlyDirectory) {
  // Declared outside the block so that the path is still known once the scratch directory's
  // destructor has run.
  std::filesystem::path root;
  {
    ScratchDir scratch;
    root = scratch.Path();
    const std::filesystem::path dir = scratch.MakeDirectory("locked");
    WriteFile(dir / "file", "bytes");
    scratch.MakeReadOnly(dir);
    // The listing does not descend: a subdirectory shows as its name with a slash and no bytes,
    // and its file appears only when it is listed itself.
    EXPECT_EQ(FileContents(root), (FileMap{{"locked/", ""}}));
    EXPECT_EQ(FileContents(dir), (FileMap{{"file", "bytes"}}));
  }
  EXPECT_FALSE(std::filesystem::exists(root));
}

}  // namespace
}  // namespace trijam::testing
