// The owner of held output on real temporary files: writes held behind
// reach the file before every call that could see them missing, and before
// every byte for standard output.
#include "services/posix_held_output.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "services/posix_terminal.h"
#include "services/posix_waits.h"
#include "services/posix_write_behind.h"
#include "support/scratch_dir.h"

namespace trijam {
namespace {

class WriteBehindTest : public ::testing::Test {
 protected:
  std::string PathOf(const std::string& name) const { return (root_ / name).string(); }
  void WriteFile(const std::string& name, const std::string& bytes) const {
    testing::WriteFile(root_ / name, bytes);
  }
  std::string FileBytes(const std::string& name) const { return testing::FileBytes(root_ / name); }
  long long BlocksOf(const std::string& name) const {
    struct stat status {};
    return ::stat(PathOf(name).c_str(), &status) == 0 ? status.st_blocks : -1;
  }

  /// A new file opened for writing through `host`; -1 (and the handle closed)
  /// where writes are never held behind.
  int OpenHeld(HostFiles& host, const std::string& name) {
    int handle = -1;
    EXPECT_EQ(host.Open(PathOf(name), HostOpenMode::kWriteOnly, {.create = true}, handle), 0);
    if (!MayHoldWritesTo(handle)) {
      host.Close(handle);
      return -1;
    }
    return handle;
  }
  int OpenHeld(const std::string& name) { return OpenHeld(host_, name); }
  int OpenFor(const std::string& name, HostOpenMode mode) {
    int handle = -1;
    EXPECT_EQ(host_.Open(PathOf(name), mode, {}, handle), 0) << name;
    return handle;
  }
  void WriteBlocks(HostFiles& host, int handle, char fill, int count) {
    const std::string block(kBlock, fill);
    for (int i = 0; i < count; ++i) {
      std::size_t written = 0;
      ASSERT_EQ(host.Write(handle, reinterpret_cast<const std::uint8_t*>(block.data()),
                           block.size(), written),
                0);
      ASSERT_EQ(written, kBlock);
    }
  }
  void WriteBlocks(int handle, char fill, int count) { WriteBlocks(host_, handle, fill, count); }

  static constexpr std::size_t kBlock = 512;
  static constexpr const char* kNeverHeld =
      "writes are never held behind on the scratch file system";

  testing::ScratchDir scratch_{"trijam-held"};
  std::filesystem::path root_ = scratch_.Path();
  PosixHostFiles files_;
  WriteBehindHostFiles host_{files_};
};

// Held blocks reach the file before any call that could see them missing:
// a call of the file layer, a byte for standard output, a wait.
TEST_F(WriteBehindTest, HoldsWritesUntilACallComesThatCouldMissThem) {
  WriteFile("other", "other's");
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  std::optional<PosixTerminal> terminal;
  terminal.emplace(pipeFds[0], pipeFds[1]);
  const struct {
    const char* call;
    std::function<void(int)> make;
    bool closes = false;
  } cases[] = {
      {"a host read of another file",
       [&](int) {
         const int reader = OpenFor("other", HostOpenMode::kReadOnly);
         std::uint8_t byte = 0;
         std::size_t got = 0;
         EXPECT_EQ(host_.Read(reader, &byte, 1, got), 0);
         host_.Close(reader);
       }},
      {"an inspection",
       [&](int) {
         HostFileInfo info;
         EXPECT_EQ(host_.Inspect(PathOf("other"), info), 0);
       }},
      {"a cut", [&](int handle) { EXPECT_EQ(host_.Truncate(handle), 0); }},
      {"the close", [&](int handle) { EXPECT_EQ(host_.Close(handle), 0); }, true},
      {"stream bytes for standard output",
       [&](int) {
         terminal->WriteStreamLine(reinterpret_cast<const std::uint8_t*>("line"), 4);
         terminal->FlushStream();
       }},
      {"a wait", [](int) { PauseFor(std::chrono::milliseconds(1)); }},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    const std::string name = "held" + std::to_string(++index);
    const int handle = OpenHeld(name);
    if (handle < 0) GTEST_SKIP() << kNeverHeld;
    WriteBlocks(handle, 'h', 3);
    EXPECT_EQ(FileBytes(name), "");
    c.make(handle);
    EXPECT_EQ(FileBytes(name), std::string(3 * kBlock, 'h'));
    if (c.closes) continue;
    WriteBlocks(handle, 'i', 1);  // held again, and written at the close
    EXPECT_EQ(host_.Close(handle), 0);
    EXPECT_EQ(FileBytes(name), std::string(3 * kBlock, 'h') + std::string(kBlock, 'i'));
  }
  terminal.reset();
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
}

// What a fault handler writes: the held bytes where they belong, whatever
// the handle's position says, and the preallocation freed.
TEST_F(WriteBehindTest, AFaultHandlerWritesTheRunWhereItBelongs) {
  PosixHostFiles files;
  int handle = -1;
  ASSERT_EQ(files.Open(PathOf("run"), HostOpenMode::kWriteOnly, {.create = true}, handle), 0);
  if (!MayHoldWritesTo(handle)) GTEST_SKIP() << kNeverHeld;
  std::size_t written = 0;
  ASSERT_EQ(files.Write(handle, reinterpret_cast<const std::uint8_t*>("ab"), 2, written), 0);
  const auto run = std::make_unique<WriteBehindRun>();
  const std::string held(3 * kBlock, 'h');
  ASSERT_EQ(run->Hold(handle, reinterpret_cast<const std::uint8_t*>(held.data()), held.size()), 0);
  ASSERT_EQ(::lseek(handle, 0, SEEK_SET), 0);  // the handle's position says nothing to it
  const auto pastTheEnd = [&] {
    struct stat status {};
    EXPECT_EQ(::fstat(handle, &status), 0);
    const long long needed = (status.st_size + status.st_blksize - 1) / status.st_blksize;
    return status.st_blocks * 512 - needed * status.st_blksize;
  };
  EXPECT_GT(pastTheEnd(), 0);  // preallocated ahead
  run->FlushFromFaultHandler();
  EXPECT_EQ(FileBytes("run"), "ab" + held);
  EXPECT_LE(pastTheEnd(), 0);
  files.Close(handle);
}

TEST_F(WriteBehindTest, WritesThroughAnotherHandleComeAfterTheHeldOnes) {
  const int first = OpenHeld("twice");
  if (first < 0) GTEST_SKIP() << kNeverHeld;
  const int second = OpenFor("twice", HostOpenMode::kWriteOnly);
  WriteBlocks(first, 'a', 2);
  std::size_t written = 0;
  // At the start, where its own position is.
  ASSERT_EQ(host_.Write(second, reinterpret_cast<const std::uint8_t*>("bb"), 2, written), 0);
  EXPECT_EQ(FileBytes("twice"), "bb" + std::string(2 * kBlock - 2, 'a'));
  host_.Close(second);
  host_.Close(first);
  EXPECT_EQ(FileBytes("twice"), "bb" + std::string(2 * kBlock - 2, 'a'));
}

// The preallocation not written is freed at the close: the file takes the
// blocks that the same bytes written block by block take.
TEST_F(WriteBehindTest, ThePreallocationIsFreedAtTheClose) {
  const int held = OpenHeld("behind");
  if (held < 0) GTEST_SKIP() << kNeverHeld;
  WriteBehindHostFiles writeThrough(files_, WriteBehind::kOff);
  int through = -1;
  ASSERT_EQ(
      writeThrough.Open(PathOf("through"), HostOpenMode::kWriteOnly, {.create = true}, through), 0);
  WriteBlocks(held, 'x', 300);
  WriteBlocks(writeThrough, through, 'x', 300);
  EXPECT_GT(BlocksOf("behind"), BlocksOf("through"));  // a whole step preallocated
  EXPECT_EQ(host_.Close(held), 0);
  EXPECT_EQ(writeThrough.Close(through), 0);
  EXPECT_EQ(FileBytes("behind"), FileBytes("through"));
  EXPECT_EQ(BlocksOf("behind"), BlocksOf("through"));
}

}  // namespace
}  // namespace trijam
