#include "fakes/fake_host_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace trijam {
namespace {

// The fake's own failure switches, on which the file layer's error tests rely.
class FakeHostFilesTest : public ::testing::Test {
 protected:
  int Open(const std::string& path, HostOpenMode mode, int& handle) {
    return host_.Open(path, mode, handle);
  }
  int Write(int handle, const std::string& bytes, std::size_t& written) {
    return host_.Write(handle, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                       written);
  }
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
  host_.FailNext(HostCall::kOpen, EMFILE, 2);
  EXPECT_EQ(Open("/d/a", HostOpenMode::kReadOnly, handle), 0);
  EXPECT_EQ(Open("/d/a", HostOpenMode::kReadOnly, handle), EMFILE);
  EXPECT_EQ(Open("/d/a", HostOpenMode::kReadOnly, handle), 0);
  host_.FailOnPath(HostCall::kOpen, "/d/b", EACCES);
  EXPECT_EQ(Open("/d/b", HostOpenMode::kReadOnly, handle), EACCES);
  EXPECT_EQ(Open("/d/b", HostOpenMode::kReadOnly, handle), EACCES);
  EXPECT_EQ(host_.CountOf(HostCall::kOpen), 5u);
  EXPECT_EQ(host_.Calls().back().result, EACCES);
}

TEST_F(FakeHostFilesTest, ShortWritesStoreOnlyTheBytesReported) {
  host_.AddFile("/out", "");
  int handle = -1;
  ASSERT_EQ(Open("/out", HostOpenMode::kWriteOnly, handle), 0);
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
  EXPECT_EQ(Open("/d/f/y", HostOpenMode::kReadOnly, writer), ENOTDIR);
  EXPECT_EQ(Open("/d", HostOpenMode::kWriteOnly, writer), EISDIR);
  EXPECT_EQ(host_.Create("/d/f"), EEXIST);
  ASSERT_EQ(Open("/d/f", HostOpenMode::kWriteOnly, writer), 0);
  EXPECT_EQ(host_.FileBytes("/d/f"), "old");  // opening does not cut
  EXPECT_EQ(host_.Truncate(writer), 0);
  EXPECT_EQ(host_.FileBytes("/d/f"), "");
  EXPECT_EQ(host_.Truncate(reader), EINVAL);
  EXPECT_EQ(host_.Delete("/d/f"), 0);
  EXPECT_FALSE(host_.Exists("/d/f"));
  host_.FailNext(HostCall::kClose, EIO);
  EXPECT_EQ(host_.Close(writer), EIO);
  EXPECT_EQ(host_.Close(writer), EBADF);  // released although the close failed
  EXPECT_EQ(host_.OpenHandleCount(), 1u);
  host_.Close(reader);
}

}  // namespace
}  // namespace trijam
