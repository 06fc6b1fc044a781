// Write-behind changes no failure: the same runs that fail for want of room
// (TEMP or the output on a small tmpfs of several sizes, around the block
// and the reservation boundaries; file-size limits of several sizes), once
// with the host's write-behind (the converter as built) and once with every
// block written at once (fault_converter --write-through), give the same
// exit status, the same stream byte for byte, the same files byte for byte
// and block for block, and the same screen on a terminal.
//
// A small tmpfs needs root (CAP_SYS_ADMIN); the test process takes a mount
// namespace of its own first, so its mounts stay its own and its
// children's (the tmux server of a TmuxScreen included).
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e/end_to_end_test.h"
#include "support/crlf.h"
#include "support/deadline.h"
#include "support/program_texts.h"
#include "support/text_match.h"
#include "support/triangle_sample.h"

namespace trijam::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiB = 1024 * kKiB;
constexpr std::size_t kPage = 4 * kKiB;
constexpr int kDiskFull = 61;

/// Triangles enough for a TEMP of about 3.3 MiB and an output of about
/// 3.1 MiB: a few reservation steps of the write-behind each.
const Sample& BigSample() {
  static const Sample sample = BriefSample(64000);
  return sample;
}

std::size_t WholePages(std::size_t bytes) { return (bytes + kPage - 1) / kPage * kPage; }

/// Makes this process's mounts its own: empty when done, else why not.
const std::string& OwnMounts() {
  static const std::string why = []() -> std::string {
    if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return std::string("making mounts private: ") + std::strerror(errno);
    }
    return "";
  }();
  return why;
}

/// A tmpfs of `bytes` mounted on the empty directory `path` while it lives.
class SmallFileSystem {
 public:
  SmallFileSystem(const fs::path& path, std::size_t bytes) : path_(path) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
    mounted_ =
        ::mount("trijam-small", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    if (!mounted_) why_ = std::strerror(errno);
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Why() const { return why_; }

 private:
  fs::path path_;
  bool mounted_ = false;
  std::string why_;
};

/// What a run leaves: its status and stream, and every file of the
/// directories looked at, with its bytes and its allocated blocks.
struct Outcome {
  int status = -1;
  std::string stream;
  FileMap files;
  std::map<std::string, long long> blocks;
};

void ExpectSameOutcome(const Outcome& behind, const Outcome& through) {
  EXPECT_EQ(behind.status, through.status);
  EXPECT_TRUE(SameBytes(behind.stream, through.stream)) << "stream";
  EXPECT_TRUE(SameFiles(behind.files, through.files));
  EXPECT_EQ(behind.blocks, through.blocks) << "allocated blocks";
}

class WriteBehindE2eTest : public EndToEndTest {
 protected:
  /// Where the small file system goes.
  enum class Small { kWorkingDirectory, kOutputDirectory };
  /// How the room runs out.
  struct Case {
    std::string name;
    Small small = Small::kWorkingDirectory;
    std::size_t room = 0;     // on the small file system, beyond the input it holds
    std::string fileSizeCap;  // "--fsize" of limited_exec: TEMP and the output
    std::string outputCap;    // fault_converter's output-cap: the output only
    int status = kDiskFull;
  };
  /// TEMP, in the working directory, on a small file system with `room`
  /// beside the input.
  static Case TempRoom(std::string name, std::size_t room) {
    Case c;
    c.name = std::move(name);
    c.room = room;
    return c;
  }
  /// The output, in small/, on a small file system of `room`.
  static Case OutputRoom(std::string name, std::size_t room, int status = kDiskFull) {
    Case c = TempRoom(std::move(name), room);
    c.small = Small::kOutputDirectory;
    c.status = status;
    return c;
  }
  /// Every file capped at `bytes` (a file-size limit).
  static Case FileSizeCap(std::string name, std::size_t bytes) {
    Case c = TempRoom(std::move(name), 0);
    c.fileSizeCap = std::to_string(bytes);
    return c;
  }
  /// The output capped at `bytes`, once TEMP is whole.
  static Case OutputCap(std::string name, std::size_t bytes) {
    Case c = TempRoom(std::move(name), 0);
    c.outputCap = std::to_string(bytes);
    return c;
  }

  static std::string NeedsRoot() {
    if (::geteuid() != 0) return "a small tmpfs needs root to mount it";
    return OwnMounts().empty() ? "" : "no mount namespace of its own: " + OwnMounts();
  }

  /// The words of the run of `c`, with write-behind or without.
  static std::vector<std::string> Argv(const Case& c, bool writeBehind) {
    const std::vector<std::string> words = {
        "sample", c.small == Small::kOutputDirectory ? "small/out" : "out", "-b"};
    std::vector<std::string> argv;
    if (!c.fileSizeCap.empty()) argv = {kLimitedExec, "--fsize", c.fileSizeCap};
    if (!c.outputCap.empty()) {
      argv.push_back(kFaultConverter);
      if (!writeBehind) argv.push_back("--write-through");
      argv.push_back("output-cap=" + c.outputCap);
    } else if (writeBehind) {
      argv.push_back(kConverter);
    } else {
      argv.insert(argv.end(), {kFaultConverter, "--write-through", "none"});
    }
    argv.insert(argv.end(), words.begin(), words.end());
    return argv;
  }

  /// Sets up a fresh directory for `c`, with the small file system where `c`
  /// wants it (held by `mount`), and the input.
  void Prepare(const Case& c, const std::string& directory,
               std::unique_ptr<SmallFileSystem>& mount) {
    UseDirectory(directory);
    const std::string& input = BigSample().input;
    if (c.room > 0) {
      const bool inWorkingDirectory = c.small == Small::kWorkingDirectory;
      const fs::path at = inWorkingDirectory ? Dir() : Dir() / "small";
      fs::create_directory(at);
      mount = std::make_unique<SmallFileSystem>(
          at, c.room + (inWorkingDirectory ? WholePages(input.size()) : 0));
      ASSERT_TRUE(mount->Mounted()) << mount->Why();
    }
    WriteFile("SAMPLE.RAY", input);
  }

  /// The files of the working directory and of small/, with their blocks.
  Outcome Leaves(int status, std::string stream) const {
    Outcome outcome{status, std::move(stream), FileContents(), {}};
    for (const fs::path& dir : {Dir(), Dir() / "small"}) {
      if (!fs::is_directory(dir)) continue;
      for (const auto& entry : fs::directory_iterator(dir)) {
        struct stat status {};
        if (::stat(entry.path().c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
        const std::string name = fs::relative(entry.path(), Dir()).string();
        outcome.blocks[name] = status.st_blocks;
        if (dir != Dir()) outcome.files[name] = FileBytes(name);
      }
    }
    return outcome;
  }

  Outcome RunRedirected(const Case& c, bool writeBehind) {
    std::unique_ptr<SmallFileSystem> mount;
    Prepare(c, c.name + (writeBehind ? " behind" : " through"), mount);
    if (HasFatalFailure()) return {};
    const ProgramResult result = Run(Argv(c, writeBehind));
    EXPECT_EQ(result.err, "");
    return Leaves(result.exitStatus, result.out);
  }

  void ExpectTheSameBothWays(const Case& c) {
    SCOPED_TRACE(c.name);
    const Outcome behind = RunRedirected(c, true);
    const Outcome through = RunRedirected(c, false);
    EXPECT_EQ(through.status, c.status);
    ExpectSameOutcome(behind, through);
  }
};

TEST_F(WriteBehindE2eTest, NoRoomOnASmallFileSystemFailsAtTheSameBlockEitherWay) {
  if (const std::string why = NeedsRoot(); !why.empty()) GTEST_SKIP() << why;
  const Case cases[] = {
      // The first reservation is refused: every block goes at once.
      TempRoom("TEMP with 256 KiB", 256 * kKiB),
      // Exactly one reservation step, then none.
      TempRoom("TEMP with 1 MiB", kMiB),
      TempRoom("TEMP with 1 MiB and a page", kMiB + kPage),
      TempRoom("TEMP with 2 MiB and three pages", 2 * kMiB + 3 * kPage),
      OutputRoom("output with a page less than 1 MiB", kMiB - kPage),
      OutputRoom("output with 1 MiB and two pages", kMiB + 2 * kPage),
      OutputRoom("output with 3 MiB", 3 * kMiB),
      // Room for everything: the reservations are given back, block for block.
      OutputRoom("output with room to spare", 8 * kMiB, 0),
  };
  for (const Case& c : cases) ExpectTheSameBothWays(c);
}

TEST_F(WriteBehindE2eTest, AFileSizeLimitFailsAtTheSameBlockEitherWay) {
  const Case cases[] = {
      // Write-behind holds nothing within a reservation step of the limit.
      FileSizeCap("TEMP capped at 2 MiB", 2 * kMiB),
      FileSizeCap("TEMP capped inside a block after 3 MiB", 3 * kMiB + 300),
      OutputCap("output capped after 2 MiB", 2 * kMiB + 100),
      OutputCap("output capped inside a block before 3 MiB", 3 * kMiB - 1000),
  };
  for (const Case& c : cases) ExpectTheSameBothWays(c);
}

TEST_F(WriteBehindE2eTest, TheScreenOfARunWithoutRoomIsTheSameEitherWay) {
  if (const std::string why = NeedsRoot(); !why.empty()) GTEST_SKIP() << why;
  const Case c = OutputRoom("output on the terminal", kMiB + 2 * kPage);
  std::vector<std::string> screens[2];
  Outcome outcomes[2];
  for (const bool writeBehind : {true, false}) {
    SCOPED_TRACE(writeBehind ? "write-behind" : "write-through");
    std::unique_ptr<SmallFileSystem> mount;
    Prepare(c, writeBehind ? "screen behind" : "screen through", mount);
    if (HasFatalFailure()) return;
    TmuxScreen screen;
    Start(screen, Argv(c, writeBehind));
    ASSERT_TRUE(screen.AnswerKeyPrompt()) << screen.Text();
    EXPECT_TRUE(screen.PutBack());
    screens[writeBehind] = screen.Rows();
    outcomes[writeBehind] = Leaves(screen.ExitStatus(), "");
  }
  EXPECT_EQ(outcomes[false].status, kDiskFull);
  EXPECT_EQ(screens[true], screens[false]);
  ExpectSameOutcome(outcomes[true], outcomes[false]);
}

// Ctrl-C in the middle of the filtering pass: every block handed to the
// host before it is in TEMP, as when each block was written at once. The
// stream goes to a file, so it shows every line echoed, and a kept line is
// echoed before it is written.
TEST_F(WriteBehindE2eTest, AfterCtrlCEveryBlockWrittenIsInTheFile) {
  const Sample sample = BriefSample(300000);
  WriteFile("SAMPLE.RAY", sample.input);
  TmuxScreen screen;
  StartShell(screen, "exec " + ShellQuote(kConverter) + " sample out -b >STREAM");
  const int pid = screen.WaitForProgram(kConverterName);
  ASSERT_GT(pid, 0);
  const std::string before = CrLf(FilteredLines({}));
  ASSERT_TRUE(PollUntil(std::chrono::seconds(20), [&] {
    std::error_code error;
    return fs::file_size(Dir() / "STREAM", error) > before.size();
  }));
  ::kill(pid, SIGINT);
  ASSERT_TRUE(screen.WaitForExit());
  ASSERT_EQ(screen.ExitStatus(), 128 + SIGINT);
  // The kept lines echoed before the last one echoed have all been written.
  const std::string stream = FileBytes("STREAM");
  ASSERT_TRUE(stream.starts_with(before));
  std::size_t echoed = 0;
  for (std::size_t at = before.size(); (at = stream.find("\r\n", at)) != std::string::npos;
       at += 2) {
    ++echoed;
  }
  ASSERT_GT(echoed, 1u);
  ASSERT_LT(echoed, sample.kept.size()) << "the signal came after the filtering pass";
  const std::size_t written =
      CrLf(std::vector<std::string>(sample.kept.begin(), sample.kept.begin() + (echoed - 1)))
          .size();
  const std::string temp = FileBytes("TEMP");
  EXPECT_GE(temp.size(), (written - 1) / 512 * 512);
  EXPECT_EQ(temp.size() % 512, 0u);
  EXPECT_EQ(temp, CrLf(sample.kept).substr(0, temp.size()));
}

}  // namespace
}  // namespace trijam::testing
