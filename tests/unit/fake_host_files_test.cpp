/*
 * The fake host file system is checked here, so that tests built on it can rely on its errors.
 * Calls return 0 or an errno value and deliver handles and byte counts through reference
 * parameters. A test first sets up files, devices or failures, then opens, uses and closes
 * handles, and compares stored bytes, the call log and the number of open handles.
 */
#include "fakes/fake_host_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace trijam {
namespace {

// The fake's own failure switches, on which the file layer's error tests rely.
class FakeHostFilesTest : public ::testing::Test {
 protected:
  // Passes default options, so nothing is created and a missing path is an error; tests that need
  // create or privateFile call host_.Open themselves.
  int Open(const std::string& path, HostOpenMode mode, int& handle) {
    return host_.Open(path, mode, {}, handle);
  }
  int Write(int handle, const std::string& bytes, std::size_t& written) {
    return host_.Write(handle, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                       written);
  }
  // Makes one read of at most 64 bytes from the handle's current position, so longer contents
  // would come back cut.
  std::string Read(int handle) {
    std::uint8_t buffer[64];
    std::size_t got = 0;
    EXPECT_EQ(host_.Read(handle, buffer, sizeof buffer, got), 0);
    return {reinterpret_cast<const char*>(buffer), got};
  }

  FakeHostFiles host_;
};

TEST_F(FakeHostFilesTest, FailsTheNthCallOfAKindOrEveryCallOnAPath) {
  host_.AddFile("/d/a", "A");
  host_.AddFile("/d/b", "B");
  int handle = -1;
  // The count starts at this call: the next open succeeds, the second fails with EMFILE, and the
  // third works again because the failure is used up.
  host_.FailNext(HostCall::kOpen, EMFILE, 2);
  EXPECT_EQ(Open("/d/a", HostOpenMode::kReadOnly, handle), 0);
  EXPECT_EQ(Open("/d/a", HostOpenMode::kReadOnly, handle), EMFILE);
  EXPECT_EQ(Open("/d/a", HostOpenMode::kReadOnly, handle), 0);
  host_.FailOnPath(HostCall::kOpen, "/d/b", EACCES);
  EXPECT_EQ(Open("/d/b", HostOpenMode::kReadOnly, handle), EACCES);
  EXPECT_EQ(Open("/d/b", HostOpenMode::kReadOnly, handle), EACCES);
  // Failed calls are logged too: three opens of /d/a and two of /d/b.
  EXPECT_EQ(host_.CountOf(HostCall::kOpen), 5u);
  EXPECT_EQ(host_.Calls().back().result, EACCES);
}

TEST_F(FakeHostFilesTest, ShortWritesStoreOnlyTheBytesReported) {
  host_.AddFile("/out", "");
  int handle = -1;
  ASSERT_EQ(Open("/out", HostOpenMode::kWriteOnly, handle), 0);
  // The second write stores two of its three bytes and still returns 0, so a caller notices the
  // loss only by the count: "abc" plus "de".
  host_.ShortenWrite(2, 2);
  std::size_t written = 0;
  EXPECT_EQ(Write(handle, "abc", written), 0);
  EXPECT_EQ(written, 3u);
  EXPECT_EQ(Write(handle, "def", written), 0);
  EXPECT_EQ(written, 2u);
  EXPECT_EQ(host_.FileBytes("/out"), "abcde");
}

TEST_F(FakeHostFilesTest, BehavesAsPosixWhereTheFileLayerCares) {
  host_.AddFile("/d/f", "old");
  int reader = -1, writer = -1;
  ASSERT_EQ(Open("/d/f", HostOpenMode::kReadOnly, reader), 0);
  EXPECT_EQ(Open("/d/x/y", HostOpenMode::kReadOnly, writer), ENOENT);
  // The parent /d/f exists but is a file, hence ENOTDIR; in the line above the parent is missing,
  // hence ENOENT.
  EXPECT_EQ(Open("/d/f/y", HostOpenMode::kReadOnly, writer), ENOTDIR);
  EXPECT_EQ(Open("/d", HostOpenMode::kWriteOnly, writer), EISDIR);
  // An open that may create a file opens one that is there.
  ASSERT_EQ(host_.Open("/d/f", HostOpenMode::kWriteOnly, {.create = true}, writer), 0);
  EXPECT_EQ(host_.FileBytes("/d/f"), "old");  // opening does not cut
  EXPECT_EQ(host_.Truncate(writer), 0);
  EXPECT_EQ(host_.FileBytes("/d/f"), "");
  // Cutting needs a handle opened for writing; this one is read-only.
  EXPECT_EQ(host_.Truncate(reader), EINVAL);
  // Deleting works while both handles are open. They stay valid and must still be closed, as the
  // handle count below shows.
  EXPECT_EQ(host_.Delete("/d/f"), 0);
  EXPECT_FALSE(host_.Exists("/d/f"));
  host_.FailNext(HostCall::kClose, EIO);
  EXPECT_EQ(host_.Close(writer), EIO);
  EXPECT_EQ(host_.Close(writer), EBADF);  // released although the close failed
  EXPECT_EQ(host_.OpenHandleCount(), 1u);
  host_.Close(reader);
}

TEST_F(FakeHostFilesTest, CreatesRefusesPrivateOpensAndKnowsFilesHeldElsewhere) {
  host_.AddFile("/d/held", "theirs");
  host_.AddDirectory("/d/sub");
  host_.HoldInAnotherProcess("/d/held");
  const HostOpenOptions create{.create = true};
  const HostOpenOptions privately{.privateFile = true};
  int handle = -1;
  EXPECT_EQ(host_.Open("/d/held", HostOpenMode::kWriteOnly, create, handle), EWOULDBLOCK);
  // Creating makes the file only, not its missing parent directory.
  EXPECT_EQ(host_.Open("/d/nodir/new", HostOpenMode::kWriteOnly, create, handle), ENOENT);
  EXPECT_EQ(host_.Open("/d/sub", HostOpenMode::kReadOnly, privately, handle), EACCES);
  // None of the three refused opens may leave a handle behind.
  EXPECT_EQ(host_.OpenHandleCount(), 0u);
  EXPECT_EQ(host_.FileBytes("/d/held"), "theirs");
  EXPECT_FALSE(host_.Exists("/d/nodir"));
  ASSERT_EQ(host_.Open("/d/held", HostOpenMode::kReadOnly, privately, handle), 0);
  EXPECT_EQ(Read(handle), "theirs");  // reading a held file is no conflict
  host_.Close(handle);
  ASSERT_EQ(host_.Open("/d/new", HostOpenMode::kWriteOnly, create, handle), 0);
  // An open that makes a new file is logged as kCreate, so a failure or count meant for kOpen is a
  // different kind.
  EXPECT_EQ(host_.Calls().back().call, HostCall::kCreate);
  EXPECT_TRUE(host_.Exists("/d/new"));
  host_.Close(handle);
}

TEST_F(FakeHostFilesTest, StandardInputIsOneOpenFileWhoseBytesCanBeGivenBack) {
  host_.AddFile("/in", "header\r\nrest");
  // Position 8 is just behind "header\r\n", as if an earlier reader had taken the first line.
  host_.SetStandardInput("/in", 8);
  int first = -1, second = -1;
  ASSERT_EQ(host_.OpenStandardInput(first), 0);
  ASSERT_EQ(host_.OpenStandardInput(second), 0);
  EXPECT_EQ(Read(first), "rest");
  // Both handles share one position: reading "rest" moves it from 8 to 12, giving back two bytes
  // sets it to 10, and the second handle then reads "st".
  EXPECT_EQ(host_.GiveBack(first, 2), 0);
  EXPECT_EQ(host_.StandardInputPosition(), 10u);
  EXPECT_EQ(Read(second), "st");
  host_.AddCharacterDevice("/dev/tty", true, "typed");
  int terminal = -1;
  ASSERT_EQ(Open("/dev/tty", HostOpenMode::kReadOnly, terminal), 0);
  // A terminal cannot seek, so typed bytes cannot be given back.
  EXPECT_EQ(host_.GiveBack(terminal, 1), ESPIPE);
  for (const int handle : {first, second, terminal}) host_.Close(handle);
}

}  // namespace
}  // namespace trijam
