// The registry of terminal modes, on two descriptors of one pseudo-terminal,
// as the console and a channel reading the keyboard hold them.
#include "services/posix_terminal_modes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

namespace trijam {
namespace {

// Both descriptors open the same terminal side, so they share one set of modes: a change through
// either shows through the other and through the master.
class TerminalModesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    first_ = open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    second_ = open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(first_, 0);
    ASSERT_GE(second_, 0);
    ASSERT_EQ(tcgetattr(first_, &found_), 0);
    // The tests clear ECHO and ICANON, so both must be set first, or a change would leave nothing
    // to put back. found_ then holds the modes expected at the end.
    found_.c_lflag |= ECHO | ICANON | ISIG;
    ASSERT_EQ(tcsetattr(first_, TCSANOW, &found_), 0);
  }
  void TearDown() override {
    // The registry outlives a test, so it is emptied while its descriptors are still open; the
    // next test may get the same numbers.
    PutBackAllTerminalModes();
    close(second_);
    close(first_);
    close(master_);
  }

  tcflag_t LocalModes() const {
    termios modes{};
    tcgetattr(master_, &modes);
    return modes.c_lflag;
  }
  static termios Without(termios modes, tcflag_t local) {
    modes.c_lflag &= ~local;
    return modes;
  }

  int master_ = -1;
  int first_ = -1;
  int second_ = -1;
  termios found_{};
};

TEST_F(TerminalModesTest, PuttingBackGoesFromTheLastChangeToTheFirst) {
  const termios echoOff = Without(found_, ECHO);
  // Built on echoOff, so it lacks both ECHO and ICANON, and the three states compared below all
  // differ.
  const termios raw = Without(echoOff, ICANON);
  ASSERT_EQ(ChangeTerminalModes(first_, echoOff), 0);
  ASSERT_EQ(ChangeTerminalModes(second_, raw), 0);
  EXPECT_EQ(LocalModes(), raw.c_lflag);

  // A stop: everything as found while stopped, everything again after.
  SuspendTerminalModes();
  EXPECT_EQ(LocalModes(), found_.c_lflag);
  ResumeTerminalModes();
  EXPECT_EQ(LocalModes(), raw.c_lflag);

  // Undoes only the later change: second_ found echo already off, so that state returns, not
  // found_.
  EXPECT_EQ(PutBackTerminalModes(second_), 0);
  EXPECT_EQ(LocalModes(), echoOff.c_lflag);
  PutBackAllTerminalModes();
  EXPECT_EQ(LocalModes(), found_.c_lflag);
  // Forgotten: nothing more to put back, nothing taken up again.
  EXPECT_EQ(PutBackTerminalModes(first_), 0);
  ResumeTerminalModes();
  EXPECT_EQ(LocalModes(), found_.c_lflag);
}

TEST_F(TerminalModesTest, LaterChangesOfOneDescriptorKeepTheModesFirstFound) {
  ASSERT_EQ(ChangeTerminalModes(first_, Without(found_, ECHO)), 0);
  // ECHO is already off here. Noting the modes afresh would make the put-back below stop at echo
  // off.
  ASSERT_EQ(ChangeTerminalModes(first_, Without(found_, ECHO | ICANON)), 0);
  EXPECT_EQ(PutBackTerminalModes(first_), 0);
  EXPECT_EQ(LocalModes(), found_.c_lflag);
}

TEST_F(TerminalModesTest, DescriptorThatIsNoTerminalIsRefusedAndNotNoted) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // The error number comes back as the result.
  EXPECT_EQ(ChangeTerminalModes(ends[1], found_), ENOTTY);
  EXPECT_EQ(PutBackTerminalModes(ends[1]), 0);
  close(ends[0]);
  close(ends[1]);
}

}  // namespace
}  // namespace trijam
