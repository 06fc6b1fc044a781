#include "services/posix_waits.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>

#include <cerrno>

#include "services/posix_held_output.h"
#include "services/posix_signals.h"

namespace trijam {
namespace {

// Blocks the waking signals for its lifetime; `Outside()` is the mask to
// wait with, in which they are open again.
class WakingSignalsHeldOff {
 public:
  WakingSignalsHeldOff() {
    const sigset_t waking = WakingSignals();
    sigprocmask(SIG_BLOCK, &waking, &outside_);
  }
  ~WakingSignalsHeldOff() { sigprocmask(SIG_SETMASK, &outside_, nullptr); }
  WakingSignalsHeldOff(const WakingSignalsHeldOff&) = delete;
  WakingSignalsHeldOff& operator=(const WakingSignalsHeldOff&) = delete;
  const sigset_t* Outside() const { return &outside_; }

 private:
  sigset_t outside_;
};

// Blocks in ppoll on `entries` (none for a pause) until one is ready or the
// `timeout` (none: no limit) has passed, everything flushed before each try.
// The flush runs with the signals open, so that a write of it that blocks
// is interrupted too; a signal that comes after it is acted on before the
// process blocks. Returns ppoll's result of the last try.
int BlockInPoll(pollfd* entries, nfds_t count, timespec* timeout) {
  for (;;) {
    heldOutput.BeforeWait();
    timespec started{};
    if (timeout != nullptr) clock_gettime(CLOCK_MONOTONIC, &started);
    int result;
    int error;
    {
      const WakingSignalsHeldOff heldOff;
      if (signalFlags.attention.load()) continue;
      result = ppoll(entries, count, timeout, heldOff.Outside());
      error = errno;
    }
    if (result >= 0 || error != EINTR) {
      errno = error;
      return result;
    }
    if (timeout == nullptr) continue;
    // Interrupted: only the rest of the time is left.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long left = (timeout->tv_sec - (now.tv_sec - started.tv_sec)) * 1000000000LL +
                           (timeout->tv_nsec - (now.tv_nsec - started.tv_nsec));
    if (left <= 0) return 0;
    *timeout = {time_t(left / 1000000000LL), long(left % 1000000000LL)};
  }
}

bool OpenMayWait(const char* path) {
  struct stat status {};
  return ::stat(path, &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode));
}

int RetryOpen(const char* path, int flags, mode_t mode) {
  for (;;) {
    const int fd = ::open(path, flags, mode);
    if (fd >= 0 || errno != EINTR) return fd;
    heldOutput.AtInterruption();
  }
}

}  // namespace

int WaitUntilReady(int fd, short events) {
  heldOutput.Step();
  pollfd entry{fd, events, 0};
  int result;
  do {
    result = ::poll(&entry, 1, 0);
    if (result < 0 && errno == EINTR) heldOutput.AtInterruption();
  } while (result < 0 && errno == EINTR);
  if (result == 0) result = BlockInPoll(&entry, 1, nullptr);
  return result < 0 ? errno : 0;
}

int OpenWaiting(const char* path, int flags, mode_t mode) {
  if (!OpenMayWait(path)) return RetryOpen(path, flags, mode);
  // Everything is shown before the open may block; while it waits the timer
  // interrupts it every kOpenWakeInterval, so that a signal that came just
  // before it (an ending signal, a stop, a resize, a continue) is seen too.
  // Acting on one may take the timer, so it is started again each time.
  int fd;
  for (;;) {
    heldOutput.BeforeWait();
    StartTimer(kOpenWakeInterval, true);
    fd = ::open(path, flags, mode);
    if (fd >= 0 || errno != EINTR) break;
  }
  const int savedErrno = errno;
  StopTimer();
  // The timer was taken from whatever waited on it: what it would have made
  // due is due now.
  signalFlags.timerExpired.store(true);
  signalFlags.attention.store(true);
  errno = savedErrno;
  return fd;
}

void PauseFor(std::chrono::nanoseconds duration) {
  const long long nanos = duration.count();
  timespec left{time_t(nanos / 1000000000LL), long(nanos % 1000000000LL)};
  BlockInPoll(nullptr, 0, &left);
}

void AfterInterruption() { heldOutput.AtInterruption(); }

}  // namespace trijam
