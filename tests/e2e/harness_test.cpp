// The test harnesses themselves: what colleagues' end-to-end tests rely on.
#include <gtest/gtest.h>

#include <signal.h>

#include "e2e/program_run.h"
#include "e2e/tmux_screen.h"

namespace trijam::testing {
namespace {

TEST(ProgramRunTest, CapturesExactBytesStatusAndInput) {
  ProgramOptions options;
  options.input = "in";
  ProgramResult result =
      RunProgram({"/bin/sh", "-c", "printf 'a\\r\\nb\\0'; cat; exit 3"}, options);
  EXPECT_EQ(result.out, std::string("a\r\nb\0in", 7));
  EXPECT_EQ(result.exitStatus, 3);
}

TEST(ProgramRunTest, ReportsSignalAsStatus) {
  ProgramResult result = RunProgram({"/bin/sh", "-c", "kill -TERM $$"});
  EXPECT_EQ(result.termSignal, SIGTERM);
  EXPECT_EQ(result.exitStatus, 128 + SIGTERM);
}

TEST(TmuxScreenTest, ShowsFinalScreenCursorAndStatus) {
  TmuxScreen screen;
  screen.Run("printf 'one\\r\\ntwo'; exit 4", "/");
  ASSERT_TRUE(screen.WaitForExit());
  std::vector<std::string> rows = screen.Rows();
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows[0], "one");
  EXPECT_EQ(screen.Row(2), "two");
  EXPECT_EQ(screen.Row(25), "");
  EXPECT_EQ(screen.Cursor(), (CursorPlace{2, 4}));
  EXPECT_EQ(screen.ExitStatus(), 4);
}

TEST(TmuxScreenTest, TypesKeysIntoThePane) {
  TmuxScreen screen;
  screen.Run("read line; printf '[%s]' \"$line\"", "/");
  screen.SendText("typed");
  screen.SendKeys({"Enter"});
  ASSERT_TRUE(screen.WaitForExit());
  EXPECT_EQ(screen.Row(2), "[typed]");
}

}  // namespace
}  // namespace trijam::testing
