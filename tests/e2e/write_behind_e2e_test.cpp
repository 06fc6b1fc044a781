// Write-behind changes no failure: the same runs that fail for want of room
// (TEMP or the output on a small tmpfs of several sizes, around the block
// and the preallocation boundaries; on nearly full ext4 with 1 KiB and 4 KiB
// blocks and XFS, made in image files and mounted through loop devices;
// file-size limits of several sizes), once with the host's write-behind (the
// converter as built) and once with every block written at once
// (fault_converter --write-through), give the same exit status, the same
// stream byte for byte, the same files byte for byte, block for block on a
// tmpfs and XFS, with no room left past their ends, and the same screen on
// a terminal. A nearly full ext4 itself may end the same run one block
// earlier or later from one time to the next, with write-behind or without,
// so there the two runs are held to one block apart.
//
// A small tmpfs or a loop mount needs root (CAP_SYS_ADMIN); the test
// process takes a mount namespace of its own first, so its mounts stay its
// own and its children's (the tmux server of a TmuxScreen included), and go
// with it when it ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "e2e/end_to_end_test.h"
#include "support/crlf.h"
#include "support/deadline.h"
#include "support/process_state.h"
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
/// 3.1 MiB: a few preallocation steps of the write-behind each.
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

/// Attaches the image file `image` to a free loop device that detaches
/// itself once nothing uses it; the device's handle, or -1 with `why`.
int AttachLoopDevice(const fs::path& image, std::string& device, std::string& why) {
  const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
  if (control < 0) {
    why = std::string("no loop devices: /dev/loop-control: ") + std::strerror(errno);
    return -1;
  }
  const int backing = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
  int loop = -1;
  int error = backing < 0 ? errno : 0;
  // Another process may take the free device first: then the next one.
  for (int attempt = 0; backing >= 0 && loop < 0 && attempt < 20; ++attempt) {
    const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
    if (number < 0) {
      error = errno;
      break;
    }
    device = "/dev/loop" + std::to_string(number);
    loop = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
    if (loop < 0) {
      error = errno;
      break;
    }
    loop_config config{};
    config.fd = std::uint32_t(backing);
    config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
    if (::ioctl(loop, LOOP_CONFIGURE, &config) != 0) {
      error = errno;
      ::close(loop);
      loop = -1;
      if (error != EBUSY) break;
    }
  }
  if (loop < 0) why = "no loop device for " + image.string() + ": " + std::strerror(error);
  if (backing >= 0) ::close(backing);
  ::close(control);
  return loop;
}

/// A file system mounted on the empty directory `path` while it lives: a
/// tmpfs of a given size, or the file system in an image file, through a
/// loop device that goes with the mount.
class SmallFileSystem {
 public:
  SmallFileSystem(const fs::path& path, std::size_t bytes) : path_(path) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
    mounted_ =
        ::mount("trijam-small", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    if (!mounted_) why_ = std::strerror(errno);
  }
  SmallFileSystem(const fs::path& path, const fs::path& image, const std::string& type)
      : path_(path) {
    std::string device;
    const int loop = AttachLoopDevice(image, device, why_);
    if (loop < 0) return;
    mounted_ = ::mount(device.c_str(), path.c_str(), type.c_str(), MS_NOSUID | MS_NODEV,
                       // Copies of one XFS image share its identity: each mounts as itself.
                       type == "xfs" ? "nouuid" : nullptr) == 0;
    if (!mounted_) why_ = "mounting " + device + ": " + std::strerror(errno);
    ::close(loop);  // the mount holds the device now, or nothing does and it goes
  }
  ~SmallFileSystem() {
    if (mounted_ && ::umount2(path_.c_str(), 0) != 0) ::umount2(path_.c_str(), MNT_DETACH);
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

/// The bytes the file at `path` has allocated past its end (past the block
/// its last byte is in): preallocated room not given back.
long long RoomPastTheEnd(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat status {};
  if (fd < 0 || ::fstat(fd, &status) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  const long long block = status.st_blksize;
  const long long end = (status.st_size + block - 1) / block * block;
  // The extents past the end, as the file system maps them; a tmpfs cannot
  // tell, but every block it counts is the file's own.
  constexpr std::size_t kExtents = 64;
  std::vector<std::uint64_t> request(
      (sizeof(fiemap) + kExtents * sizeof(fiemap_extent)) / sizeof(std::uint64_t) + 1);
  auto* map = reinterpret_cast<fiemap*>(request.data());
  map->fm_start = std::uint64_t(end);
  map->fm_length = FIEMAP_MAX_OFFSET - std::uint64_t(end);
  map->fm_extent_count = kExtents;
  long long room = 0;
  if (::ioctl(fd, FS_IOC_FIEMAP, map) == 0) {
    for (std::uint32_t i = 0; i < map->fm_mapped_extents; ++i) {
      const fiemap_extent& extent = map->fm_extents[i];
      const long long from = std::max<long long>(end, (long long)extent.fe_logical);
      room += std::max<long long>(0, (long long)(extent.fe_logical + extent.fe_length) - from);
    }
  } else {
    room = std::max<long long>(0, (long long)status.st_blocks * 512 - end);
  }
  ::close(fd);
  return room;
}

/// What a run leaves: its status and stream, every file of the directories
/// looked at with its bytes and the room left past its end, and the
/// allocated blocks of the files on the small file system.
struct Outcome {
  int status = -1;
  std::string stream;
  FileMap files;
  std::map<std::string, long long> roomPastTheEnd;
  std::map<std::string, long long> blocks;
};

void ExpectSameOutcome(const Outcome& behind, const Outcome& through) {
  EXPECT_EQ(behind.status, through.status);
  EXPECT_TRUE(SameBytes(behind.stream, through.stream)) << "stream";
  EXPECT_TRUE(SameFiles(behind.files, through.files));
  EXPECT_EQ(behind.roomPastTheEnd, through.roomPastTheEnd) << "room past the end";
  EXPECT_EQ(behind.blocks, through.blocks) << "allocated blocks";
}

/// Success when `one` and `other` are the same bytes but for at most
/// `spread` bytes more in one of them, in one place.
::testing::AssertionResult AtMostApart(const std::string& one, const std::string& other,
                                       std::size_t spread) {
  const std::string& shorter = one.size() <= other.size() ? one : other;
  const std::string& longer = one.size() <= other.size() ? other : one;
  const std::size_t head = std::size_t(
      std::mismatch(shorter.begin(), shorter.end(), longer.begin()).first - shorter.begin());
  const std::size_t tail =
      std::size_t(std::mismatch(shorter.rbegin(), shorter.rend() - head, longer.rbegin()).first -
                  shorter.rbegin());
  if (head + tail == shorter.size() && longer.size() - shorter.size() <= spread) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "sizes " << one.size() << " and " << other.size() << ", the same for the first " << head
         << " and the last " << tail << " bytes; at most " << spread << " apart allowed";
}

/// The same outcome but that one run wrote up to one block of `block` bytes
/// more of a file, with the lines shown for it.
void ExpectOutcomeWithinABlock(const Outcome& behind, const Outcome& through, std::size_t block) {
  EXPECT_EQ(behind.status, through.status);
  // The lines of a block are shown as they are written, and a line more.
  EXPECT_TRUE(AtMostApart(behind.stream, through.stream, block + 2 * kKiB)) << "stream";
  EXPECT_EQ(behind.files.size(), through.files.size());
  for (const auto& [name, bytes] : through.files) {
    const auto found = behind.files.find(name);
    ASSERT_NE(found, behind.files.end()) << name;
    const auto& [shorter, longer] = std::minmax(
        found->second, bytes, [](const auto& a, const auto& b) { return a.size() < b.size(); });
    EXPECT_TRUE(longer.starts_with(shorter)) << name;
    EXPECT_LE(longer.size() - shorter.size(), block) << name;
  }
  EXPECT_EQ(behind.roomPastTheEnd, through.roomPastTheEnd) << "room past the end";
}

/// A file system made in an image file, and how the test makes it.
struct ImageKind {
  std::string type;               // for mount(2)
  std::vector<std::string> mkfs;  // the command that makes it, without the image
  std::size_t imageSize = 0;
  std::size_t block = 0;
  bool exact = true;  // the same block each way, or within one (ext4)
};

const ImageKind kExt4Small{"ext4",
                           {"mkfs.ext4", "-q", "-F", "-b", "1024", "-m", "0", "-E",
                            "lazy_itable_init=0,lazy_journal_init=0"},
                           24 * kMiB,
                           kKiB,
                           false};
const ImageKind kExt4Large{"ext4",
                           {"mkfs.ext4", "-q", "-F", "-b", "4096", "-m", "0", "-E",
                            "lazy_itable_init=0,lazy_journal_init=0"},
                           24 * kMiB,
                           4 * kKiB,
                           false};
// The smallest XFS mkfs.xfs makes.
const ImageKind kXfs{"xfs", {"mkfs.xfs", "-q", "-f"}, 300 * kMiB, 4 * kKiB, true};

/// Copies the image file `from` to `to`, leaving holes where it has none
/// but zeros, so that a copy of a large and nearly empty image is quick.
bool CopyImage(const fs::path& from, const fs::path& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  struct stat status {};
  bool copied =
      in >= 0 && out >= 0 && ::fstat(in, &status) == 0 && ::ftruncate(out, status.st_size) == 0;
  std::vector<char> chunk(64 * kKiB);
  for (off_t at = 0; copied && (at = ::lseek(in, at, SEEK_DATA)) >= 0;) {
    const ssize_t got = ::pread(in, chunk.data(), chunk.size(), at);
    if (got <= 0) {
      copied = got == 0;
      break;
    }
    if (std::any_of(chunk.begin(), chunk.begin() + got, [](char c) { return c != 0; })) {
      copied = ::pwrite(out, chunk.data(), std::size_t(got), at) == got;
    }
    at += got;
  }
  if (in >= 0) ::close(in);
  if (out >= 0) ::close(out);
  return copied;
}

/// The room the file system of `dir` has free for anyone, its changes
/// settled first.
std::optional<std::size_t> FreeRoom(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct statvfs system {};
  const bool known = fd >= 0 && ::syncfs(fd) == 0 && ::fstatvfs(fd, &system) == 0;
  if (fd >= 0) ::close(fd);
  if (!known) return std::nullopt;
  return std::size_t(system.f_bavail) * system.f_frsize;
}

/// Fills the file system of `dir` with files in dir/filler until it has
/// `room` free for anyone (to a block or two: the filler's own block map
/// takes some); the room it then has.
std::size_t FillTo(const fs::path& dir, std::size_t room) {
  fs::create_directory(dir / "filler");
  for (int file = 0; file < 4; ++file) {
    const std::optional<std::size_t> free = FreeRoom(dir);
    if (!free || *free <= room) break;
    const int fd = ::open((dir / "filler" / std::to_string(file)).c_str(),
                          O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) break;
    ::posix_fallocate(fd, 0, off_t(*free - room));
    ::close(fd);
  }
  return FreeRoom(dir).value_or(0);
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
  static Case TempRoom(std::string name, std::size_t room, int status = kDiskFull) {
    Case c;
    c.name = std::move(name);
    c.room = room;
    c.status = status;
    return c;
  }
  /// The output, in small/, on a small file system of `room`.
  static Case OutputRoom(std::string name, std::size_t room, int status = kDiskFull) {
    Case c = TempRoom(std::move(name), room, status);
    c.small = Small::kOutputDirectory;
    return c;
  }
  /// Every file capped at `bytes` (a file-size limit).
  static Case FileSizeCap(std::string name, std::size_t bytes) {
    return CappedToo(TempRoom(std::move(name), 0), bytes);
  }
  /// `c` with every file capped at `bytes` as well.
  static Case CappedToo(Case c, std::size_t bytes) {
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
    if (::geteuid() != 0) return "a small file system needs root to mount it";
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

  /// Where the small file system of `c` goes, in the working directory.
  fs::path SmallDir(const Case& c) const {
    return c.small == Small::kWorkingDirectory ? Dir() : Dir() / "small";
  }

  /// Sets up a fresh directory for `c`, with the small file system where `c`
  /// wants it (held by `mount`), and the input.
  void Prepare(const Case& c, const std::string& directory,
               std::unique_ptr<SmallFileSystem>& mount) {
    UseDirectory(directory);
    const std::string& input = BigSample().input;
    if (c.room > 0) {
      const bool inWorkingDirectory = c.small == Small::kWorkingDirectory;
      if (!inWorkingDirectory) fs::create_directory(SmallDir(c));
      mount = std::make_unique<SmallFileSystem>(
          SmallDir(c), c.room + (inWorkingDirectory ? WholePages(input.size()) : 0));
      ASSERT_TRUE(mount->Mounted()) << mount->Why();
    }
    WriteFile("SAMPLE.RAY", input);
  }

  /// The files of the working directory and of small/, with the room past
  /// their ends, and the blocks of those on the file system of `small`.
  Outcome Leaves(int status, std::string stream, const fs::path& small) const {
    Outcome outcome{status, std::move(stream), FileContents(), {}, {}};
    struct stat smallStatus {};
    const bool smallKnown = !small.empty() && ::stat(small.c_str(), &smallStatus) == 0;
    for (const fs::path& dir : {Dir(), Dir() / "small"}) {
      if (!fs::is_directory(dir)) continue;
      for (const auto& entry : fs::directory_iterator(dir)) {
        struct stat status {};
        if (::stat(entry.path().c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
        const std::string name = fs::relative(entry.path(), Dir()).string();
        outcome.roomPastTheEnd[name] = RoomPastTheEnd(entry.path());
        if (smallKnown && status.st_dev == smallStatus.st_dev) {
          outcome.blocks[name] = status.st_blocks;
        }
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
    return Leaves(result.exitStatus, result.out, c.room > 0 ? SmallDir(c) : fs::path());
  }

  void ExpectTheSameBothWays(const Case& c) {
    SCOPED_TRACE(c.name);
    const Outcome behind = RunRedirected(c, true);
    const Outcome through = RunRedirected(c, false);
    EXPECT_EQ(through.status, c.status);
    ExpectSameOutcome(behind, through);
  }

  /// Why file systems of `kind` cannot be made and mounted here; empty
  /// when they can.
  static std::string CannotMake(const ImageKind& kind) {
    if (std::string why = NeedsRoot(); !why.empty()) return why;
    if (::access("/dev/loop-control", R_OK | W_OK) != 0) return "no loop devices here";
    const ProgramResult version = RunProgram({kind.mkfs[0], "-V"});
    if (version.exitStatus == 127) return kind.mkfs[0] + " is not installed (or not on PATH)";
    return "";
  }

  /// Makes the image of `kind` at `image`, with the input on it when the
  /// working directory goes there, filled until `c.room` is free; the room
  /// it then has.
  std::size_t MakeImage(const ImageKind& kind, const Case& c, const fs::path& image) {
    const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool sized = fd >= 0 && ::ftruncate(fd, off_t(kind.imageSize)) == 0;
    if (fd >= 0) ::close(fd);
    EXPECT_TRUE(sized) << image;
    std::vector<std::string> mkfs = kind.mkfs;
    mkfs.push_back(image.string());
    const ProgramResult made = RunProgram(mkfs);
    EXPECT_EQ(made.exitStatus, 0) << made.err;
    const fs::path staging = fs::path(image).concat(".mount");
    fs::create_directory(staging);
    SmallFileSystem mount(staging, image, kind.type);
    EXPECT_TRUE(mount.Mounted()) << mount.Why();
    if (!mount.Mounted()) return 0;
    if (c.small == Small::kWorkingDirectory) {
      testing::WriteFile(staging / "SAMPLE.RAY", BigSample().input);
    }
    return FillTo(staging, c.room);
  }

  /// The run of `c` on the file system in `image`.
  Outcome RunOnImage(const ImageKind& kind, const Case& c, const fs::path& image,
                     bool writeBehind) {
    UseDirectory(c.name + (writeBehind ? " behind" : " through"));
    if (c.small == Small::kOutputDirectory) {
      fs::create_directory(SmallDir(c));
      WriteFile("SAMPLE.RAY", BigSample().input);
    }
    SmallFileSystem mount(SmallDir(c), image, kind.type);
    if (!mount.Mounted()) {
      ADD_FAILURE() << mount.Why();
      return {};
    }
    const ProgramResult result = Run(Argv(c, writeBehind));
    EXPECT_EQ(result.err, "");
    return Leaves(result.exitStatus, result.out, SmallDir(c));
  }

  /// Every case of `cases` on a fresh file system of `kind`, filled to its
  /// room, once each way from copies of the same image.
  void ExpectTheSameOnImages(const ImageKind& kind, const std::vector<Case>& cases) {
    UseDirectory("images");
    const fs::path images = Dir();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const fs::path behindImage = images / (c.name + " behind.img");
      const fs::path throughImage = images / (c.name + " through.img");
      const std::size_t room = MakeImage(kind, c, behindImage);
      SCOPED_TRACE("room " + std::to_string(room));
      ASSERT_TRUE(CopyImage(behindImage, throughImage));
      const Outcome behind = RunOnImage(kind, c, behindImage, true);
      const Outcome through = RunOnImage(kind, c, throughImage, false);
      EXPECT_EQ(through.status, c.status);
      if (kind.exact) {
        ExpectSameOutcome(behind, through);
      } else {
        ExpectOutcomeWithinABlock(behind, through, kind.block);
      }
      fs::remove(behindImage);
      fs::remove(throughImage);
    }
  }

  /// The cases of a nearly full file system: around the room each
  /// preallocation step needs (one step and one more free after it), around
  /// the last step a preallocation could take before, and in odd blocks.
  static std::vector<Case> NearlyFullCases(std::size_t block) {
    return {
        TempRoom("TEMP with 1 MiB and 16 KiB", kMiB + 16 * kKiB),
        TempRoom("TEMP with a block less than 2 MiB", 2 * kMiB - block),
        TempRoom("TEMP with 2 MiB and 3 blocks", 2 * kMiB + 3 * block),
        TempRoom("TEMP with 2.5 MiB and 7 blocks", 2 * kMiB + kMiB / 2 + 7 * block),
        TempRoom("TEMP with 3 MiB and 64 KiB and a block", 3 * kMiB + 64 * kKiB + block),
        TempRoom("TEMP with room to spare", 8 * kMiB, 0),
        OutputRoom("output with 1 MiB and 16 KiB", kMiB + 16 * kKiB),
        OutputRoom("output with 2 MiB and 5 blocks", 2 * kMiB + 5 * block),
        OutputRoom("output with 3 MiB less 64 KiB and 3 blocks", 3 * kMiB - 64 * kKiB - 3 * block),
        OutputRoom("output with room to spare", 4 * kMiB, 0),
        // A file-size limit with room to spare: the last MiB before it is
        // written at once.
        CappedToo(TempRoom("TEMP with room to spare, capped after 2 MiB", 8 * kMiB),
                  2 * kMiB + 300),
    };
  }
};

TEST_F(WriteBehindE2eTest, NoRoomOnASmallFileSystemFailsAtTheSameBlockEitherWay) {
  if (const std::string why = NeedsRoot(); !why.empty()) GTEST_SKIP() << why;
  const Case cases[] = {
      // No preallocation: every block goes at once.
      TempRoom("TEMP with 256 KiB", 256 * kKiB),
      // One preallocation step would leave less than a step free: none.
      TempRoom("TEMP with 1 MiB", kMiB),
      TempRoom("TEMP with 1 MiB and a page", kMiB + kPage),
      // One preallocation step, then none.
      TempRoom("TEMP with 2 MiB and three pages", 2 * kMiB + 3 * kPage),
      OutputRoom("output with a page less than 1 MiB", kMiB - kPage),
      OutputRoom("output with 2 MiB and two pages", 2 * kMiB + 2 * kPage),
      OutputRoom("output with 3 MiB", 3 * kMiB),
      // Room for everything: the preallocations are given back, block for block.
      OutputRoom("output with room to spare", 8 * kMiB, 0),
  };
  for (const Case& c : cases) ExpectTheSameBothWays(c);
}

TEST_F(WriteBehindE2eTest, NoRoomOnANearlyFullExt4WithSmallBlocksFailsWithinOneBlockEitherWay) {
  if (const std::string why = CannotMake(kExt4Small); !why.empty()) GTEST_SKIP() << why;
  ExpectTheSameOnImages(kExt4Small, NearlyFullCases(kExt4Small.block));
}

TEST_F(WriteBehindE2eTest, NoRoomOnANearlyFullExt4FailsWithinOneBlockEitherWay) {
  if (const std::string why = CannotMake(kExt4Large); !why.empty()) GTEST_SKIP() << why;
  ExpectTheSameOnImages(kExt4Large, NearlyFullCases(kExt4Large.block));
}

TEST_F(WriteBehindE2eTest, NoRoomOnANearlyFullXfsFailsAtTheSameBlockEitherWay) {
  if (const std::string why = CannotMake(kXfs); !why.empty()) GTEST_SKIP() << why;
  ExpectTheSameOnImages(kXfs, NearlyFullCases(kXfs.block));
}

TEST_F(WriteBehindE2eTest, AFileSizeLimitFailsAtTheSameBlockEitherWay) {
  const Case cases[] = {
      // Write-behind holds nothing within a preallocation step of the limit.
      FileSizeCap("TEMP capped at 2 MiB", 2 * kMiB),
      FileSizeCap("TEMP capped inside a block after 3 MiB", 3 * kMiB + 300),
      OutputCap("output capped after 2 MiB", 2 * kMiB + 100),
      OutputCap("output capped inside a block before 3 MiB", 3 * kMiB - 1000),
  };
  for (const Case& c : cases) ExpectTheSameBothWays(c);
}

TEST_F(WriteBehindE2eTest, TheScreenOfARunWithoutRoomIsTheSameEitherWay) {
  if (const std::string why = NeedsRoot(); !why.empty()) GTEST_SKIP() << why;
  const Case c = OutputRoom("output on the terminal", 2 * kMiB + 2 * kPage);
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
    outcomes[writeBehind] = Leaves(screen.ExitStatus(), "", SmallDir(c));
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

// A run killed with SIGKILL leaves the room it set aside past the end of
// TEMP; the next run that writes TEMP gives it back, as it does for an
// empty output left so (by a run killed before its first block), which it
// writes nothing into.
TEST_F(WriteBehindE2eTest, RoomAKilledRunSetAsideIsGivenBackWhenTheFileIsWrittenAgain) {
  if (const std::string why = NeedsRoot(); !why.empty()) GTEST_SKIP() << why;
  SmallFileSystem mount(Dir(), 64 * kMiB);
  ASSERT_TRUE(mount.Mounted()) << mount.Why();
  WriteFile("SAMPLE.RAY", BriefSample(300000).input);
  TmuxScreen screen;
  StartShell(screen, "exec " + ShellQuote(kConverter) + " sample out -b >STREAM");
  const int pid = screen.WaitForProgram(kConverterName);
  ASSERT_GT(pid, 0);
  // Stopped where it stands (SIGSTOP cannot be caught) once it has room
  // set aside past the end of TEMP, then killed.
  ASSERT_TRUE(PollUntil(std::chrono::seconds(20), [&] {
    ::kill(pid, SIGSTOP);
    if (PollUntil(std::chrono::seconds(5), [&] { return ProcessState(pid) == 'T'; }) &&
        RoomPastTheEnd(Dir() / "TEMP") > 0) {
      return true;
    }
    ::kill(pid, SIGCONT);
    return false;
  }));
  ::kill(pid, SIGKILL);
  ASSERT_TRUE(screen.WaitForExit());
  ASSERT_EQ(screen.ExitStatus(), 128 + SIGKILL);
  const long long left = RoomPastTheEnd(Dir() / "TEMP");
  EXPECT_GT(left, 0);
  EXPECT_LE(left, static_cast<long long>(kMiB + 64 * kKiB));

  // The next run writes TEMP and stops at the output, keeping TEMP.
  const Sample small = BriefSample(5);
  WriteFile("SAMPLE.RAY", small.input);
  EXPECT_EQ(RunConverter({"sample", "nodir/out", "-b"}).exitStatus, 76);
  EXPECT_EQ(FileBytes("TEMP"), CrLf(small.kept));
  EXPECT_EQ(RoomPastTheEnd(Dir() / "TEMP"), 0);

  // An empty output with room past its end, written empty.
  WriteFile("OUT.TXT", "");
  {
    const int fd = ::open((Dir() / "OUT.TXT").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, off_t(kMiB)), 0);
    ::close(fd);
  }
  ASSERT_GT(RoomPastTheEnd(Dir() / "OUT.TXT"), 0);
  WriteFile("SAMPLE.RAY", CrLf({"{ none }"}));
  EXPECT_EQ(RunConverter({"sample", "out", "-b"}).exitStatus, 0);
  EXPECT_EQ(FileBytes("OUT.TXT"), "");
  EXPECT_EQ(RoomPastTheEnd(Dir() / "OUT.TXT"), 0);
}

}  // namespace
}  // namespace trijam::testing
