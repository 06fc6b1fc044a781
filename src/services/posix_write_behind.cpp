#include "services/posix_write_behind.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace trijam {
namespace {

void Publish() { std::atomic_signal_fence(std::memory_order_seq_cst); }

off_t RoundUp(off_t value, off_t step) { return (value + step - 1) / step * step; }

// Whether the file system holding `fd` has room free for anyone (what an
// unprivileged process may take) for `bytes` and a preallocation step more.
bool FreeRoomFor(int fd, off_t bytes) {
  struct statvfs system {};
  if (::fstatvfs(fd, &system) != 0 || system.f_frsize == 0) return false;
  const auto blocks =
      fsblkcnt_t((bytes + WriteBehindRun::kPreallocationStep + off_t(system.f_frsize) - 1) /
                 off_t(system.f_frsize));
  return system.f_bavail >= blocks;
}

}  // namespace

// Blocks past the file's end are what a preallocation left: cutting the
// file at its own size frees them, on every file system that preallocates
// (a hole punched past the end is not enough for ext4).
void FreePreallocationPastTheEnd(int fd) {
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

// Writes the held bytes at the owner's position; 0 or the host errno.
int WriteBehindRun::WriteHeldBytes() {
  const std::size_t count = count_.load(std::memory_order_relaxed);
  if (count == 0) return 0;
  const int fd = owner_.load(std::memory_order_relaxed);
  std::size_t done = 0;
  int error = 0;
  while (done < count) {
    const ssize_t written = ::write(fd, bytes_ + done, count - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      error = written < 0 ? errno : ENOSPC;
      break;
    }
    done += std::size_t(written);
  }
  count_.store(0, std::memory_order_relaxed);
  Publish();
  start_.store(start_.load(std::memory_order_relaxed) + off_t(done), std::memory_order_relaxed);
  return error;
}

// Preallocates the owner's file up to `end` and on to the next step, unless
// that would come within a step of the file-size limit or of a full file
// system; false when it may not or the host refuses.
bool WriteBehindRun::Preallocate(int fd, off_t end) {
  const off_t from = preallocatedEnd_;
  const off_t to = RoundUp(end, kPreallocationStep);
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
  if (limit.rlim_cur != RLIM_INFINITY && rlim_t(to) + rlim_t(kPreallocationStep) > limit.rlim_cur) {
    return false;
  }
  if (!FreeRoomFor(fd, to - from)) return false;
  preallocating_ = true;
  int result;
  do {
    result = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, from, to - from);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return false;
  preallocatedEnd_ = to;
  return true;
}

// Starts the run for `fd` where it stands; false when its position is unknown.
bool WriteBehindRun::Begin(int fd) {
  const off_t position = ::lseek(fd, 0, SEEK_CUR);
  if (position < 0) return false;
  start_.store(position, std::memory_order_relaxed);
  count_.store(0, std::memory_order_relaxed);
  preallocatedEnd_ = position;
  preallocating_ = false;
  error_ = 0;
  Publish();
  owner_.store(fd, std::memory_order_relaxed);
  return true;
}

int WriteBehindRun::Hold(int fd, const std::uint8_t* data, std::size_t size) {
  const int owner = owner_.load(std::memory_order_relaxed);
  if (owner != fd) {
    if (owner != kNoOwner || size > kRunSize) return kWriteThrough;  // another's run goes first
    if (!Begin(fd)) return kNeverHold;
  }
  if (error_ != 0) {
    const int error = error_;
    Release(fd);
    return error;
  }
  if (size > kRunSize) {
    // Written through at the position the run would move: the run must
    // start again from where that write leaves it.
    const int error = Release(fd);
    return error != 0 ? error : kWriteThrough;
  }
  std::size_t count = count_.load(std::memory_order_relaxed);
  const off_t end = start_.load(std::memory_order_relaxed) + off_t(count + size);
  if (end > preallocatedEnd_ && !Preallocate(fd, end)) {
    const int error = Release(fd);
    return error != 0 ? error : kNeverHold;
  }
  if (count + size > kRunSize) {
    if (const int error = WriteHeldBytes(); error != 0) {
      Release(fd);
      return error;
    }
    count = 0;
  }
  std::memcpy(bytes_ + count, data, size);
  Publish();
  count_.store(count + size, std::memory_order_relaxed);
  return 0;
}

void WriteBehindRun::Flush() {
  if (count_.load(std::memory_order_relaxed) == 0) return;
  if (const int error = WriteHeldBytes(); error != 0 && error_ == 0) error_ = error;
}

int WriteBehindRun::Release(int fd) {
  if (owner_.load(std::memory_order_relaxed) != fd) {
    Flush();
    return 0;
  }
  const int written = WriteHeldBytes();
  const int error = error_ != 0 ? error_ : written;
  if (preallocating_) FreePreallocationPastTheEnd(fd);
  error_ = 0;
  Publish();
  owner_.store(kNoOwner, std::memory_order_relaxed);
  return error;
}

void WriteBehindRun::FlushFromFaultHandler() {
  const int savedErrno = errno;
  const int fd = owner_.load(std::memory_order_relaxed);
  if (fd != kNoOwner) {
    const std::size_t count = count_.load(std::memory_order_relaxed);
    const off_t start = start_.load(std::memory_order_relaxed);
    for (std::size_t done = 0; done < count;) {
      const ssize_t written = ::pwrite(fd, bytes_ + done, count - done, start + off_t(done));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) break;
      done += std::size_t(written);
    }
    if (preallocating_) FreePreallocationPastTheEnd(fd);
  }
  errno = savedErrno;
}

}  // namespace trijam
