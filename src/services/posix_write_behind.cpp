#include "services/posix_write_behind.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace trijam {
namespace {

constexpr int kNoOwner = -1;

// The one run. The program changes it in an order that leaves it whole at
// every instruction a handler may come in at: the owner is set last when a
// run begins and cleared last when it ends; bytes are copied before the
// count that covers them is published; the count is cleared before the start
// moves past bytes written. The handlers run on this thread, so keeping the
// compiler from moving those stores across each other is all they need.
struct HeldRun {
  std::atomic<int> owner{kNoOwner};   // the handle whose bytes are held
  std::atomic<off_t> start{0};        // where bytes[0] goes in the file: the handle's position
  std::atomic<std::size_t> count{0};  // bytes held, at most kHeldRunSize
  off_t reservedEnd = 0;              // the owner's file has its room set aside up to here
  bool reserving = false;             // room was asked for: some may be left to give back
  int error = 0;                      // a hand-over that failed, for the owner's next call
  std::uint8_t bytes[kHeldRunSize];
};

HeldRun run;

void Publish() { std::atomic_signal_fence(std::memory_order_seq_cst); }

off_t RoundUp(off_t value, off_t step) { return (value + step - 1) / step * step; }

// Writes the run at its handle's position; 0 or the host errno.
int WriteRun() {
  const std::size_t count = run.count.load(std::memory_order_relaxed);
  if (count == 0) return 0;
  const int fd = run.owner.load(std::memory_order_relaxed);
  std::size_t done = 0;
  int error = 0;
  while (done < count) {
    const ssize_t written = ::write(fd, run.bytes + done, count - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      error = written < 0 ? errno : ENOSPC;
      break;
    }
    done += std::size_t(written);
  }
  run.count.store(0, std::memory_order_relaxed);
  Publish();
  run.start.store(run.start.load(std::memory_order_relaxed) + off_t(done),
                  std::memory_order_relaxed);
  return error;
}

// Whether the file system holding `fd` has room free for anyone (what an
// unprivileged process may take) for `bytes` and a reservation step more.
bool FreeRoomFor(int fd, off_t bytes) {
  struct statvfs system {};
  if (::fstatvfs(fd, &system) != 0 || system.f_frsize == 0) return false;
  const auto blocks =
      fsblkcnt_t((bytes + kReservationStep + off_t(system.f_frsize) - 1) / off_t(system.f_frsize));
  return system.f_bavail >= blocks;
}

// Sets room aside for the owner's file up to `end` and on to the next
// reservation step, unless that would come within a step of the file-size
// limit or of a full file system; false when it may not or the host refuses.
bool Reserve(int fd, off_t end) {
  const off_t from = run.reservedEnd;
  const off_t to = RoundUp(end, kReservationStep);
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
  if (limit.rlim_cur != RLIM_INFINITY && rlim_t(to) + rlim_t(kReservationStep) > limit.rlim_cur) {
    return false;
  }
  if (!FreeRoomFor(fd, to - from)) return false;
  run.reserving = true;
  int result;
  do {
    result = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, from, to - from);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return false;
  run.reservedEnd = to;
  return true;
}

// A run that ends through exit() without being released still reaches the
// file.
void HandOverAtExit() {
  const int fd = run.owner.load(std::memory_order_relaxed);
  if (fd != kNoOwner) ReleaseHeldWrites(fd);
}

// Starts the run for `fd` where it stands; false when its position is unknown.
bool BeginRun(int fd) {
  static const bool kAtExitRegistered = std::atexit(HandOverAtExit) == 0;
  (void)kAtExitRegistered;
  const off_t position = ::lseek(fd, 0, SEEK_CUR);
  if (position < 0) return false;
  run.start.store(position, std::memory_order_relaxed);
  run.count.store(0, std::memory_order_relaxed);
  run.reservedEnd = position;
  run.reserving = false;
  run.error = 0;
  Publish();
  run.owner.store(fd, std::memory_order_relaxed);
  return true;
}

}  // namespace

// Blocks past the file's end are what a reservation left: cutting the file
// at its own size frees them, on every file system that reserves (a hole
// punched past the end is not enough for ext4).
void GiveBackRoomPastTheEnd(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return;
  const off_t needed =
      RoundUp(status.st_size, off_t{status.st_blksize > 0 ? status.st_blksize : 1});
  if (off_t{status.st_blocks} * 512 <= needed) return;
  while (::ftruncate(fd, status.st_size) != 0 && errno == EINTR) {
  }
}

bool MayHoldWritesTo(int fd) {
  struct statfs system {};
  if (::fstatfs(fd, &system) != 0) return false;
  switch (system.f_type) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
      return true;
    default:
      return false;
  }
}

int HoldWrite(int fd, const std::uint8_t* data, std::size_t size) {
  const int owner = run.owner.load(std::memory_order_relaxed);
  if (owner != fd) {
    if (owner != kNoOwner || size > kHeldRunSize) return kWriteThrough;  // another's run goes first
    if (!BeginRun(fd)) return kNeverHold;
  }
  if (run.error != 0) {
    const int error = run.error;
    ReleaseHeldWrites(fd);
    return error;
  }
  if (size > kHeldRunSize) {
    // Written through at the position the run would move: the run must
    // start again from where that write leaves it.
    const int error = ReleaseHeldWrites(fd);
    return error != 0 ? error : kWriteThrough;
  }
  std::size_t count = run.count.load(std::memory_order_relaxed);
  const off_t end = run.start.load(std::memory_order_relaxed) + off_t(count + size);
  if (end > run.reservedEnd && !Reserve(fd, end)) {
    const int error = ReleaseHeldWrites(fd);
    return error != 0 ? error : kNeverHold;
  }
  if (count + size > kHeldRunSize) {
    if (const int error = WriteRun(); error != 0) {
      ReleaseHeldWrites(fd);
      return error;
    }
    count = 0;
  }
  std::memcpy(run.bytes + count, data, size);
  Publish();
  run.count.store(count + size, std::memory_order_relaxed);
  return 0;
}

void HandOverHeldWrites() {
  if (run.count.load(std::memory_order_relaxed) == 0) return;
  if (const int error = WriteRun(); error != 0 && run.error == 0) run.error = error;
}

int ReleaseHeldWrites(int fd) {
  if (run.owner.load(std::memory_order_relaxed) != fd) {
    HandOverHeldWrites();
    return 0;
  }
  const int written = WriteRun();
  const int error = run.error != 0 ? run.error : written;
  if (run.reserving) GiveBackRoomPastTheEnd(fd);
  run.error = 0;
  Publish();
  run.owner.store(kNoOwner, std::memory_order_relaxed);
  return error;
}

void HandOverHeldWritesFromHandler(bool ending) {
  const int savedErrno = errno;
  const int fd = run.owner.load(std::memory_order_relaxed);
  if (fd != kNoOwner) {
    const std::size_t count = run.count.load(std::memory_order_relaxed);
    const off_t start = run.start.load(std::memory_order_relaxed);
    for (std::size_t done = 0; done < count;) {
      const ssize_t written = ::pwrite(fd, run.bytes + done, count - done, start + off_t(done));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) break;
      done += std::size_t(written);
    }
    if (ending && run.reserving) GiveBackRoomPastTheEnd(fd);
  }
  errno = savedErrno;
}

}  // namespace trijam
