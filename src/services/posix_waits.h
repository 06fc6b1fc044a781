// The one place where the program waits on a Linux host: reads and writes of
// descriptors that may have no data or no room yet (pipes, FIFOs, terminals
// and other character devices, sockets), opens that may wait for the other
// side (a FIFO, a terminal line), the pause before the key prompt and the
// key itself.
//
// Before the process blocks, the file writes held back (posix_write_behind.h)
// and everything the program holds back for standard output are handed over
// (HeldOutput: an undrawn frame, stream bytes), so nothing the screen model
// holds stays unshown, and no file lacks a byte written, while the program
// waits. A
// resize or a continue after a stop interrupts the wait, the output catches
// up (the whole screen drawn again), and the wait goes on; the signals that
// bring them (SignalFlags) are blocked between looking at the flags and the
// blocking call, which unblocks them, so none is missed. An open cannot be
// polled, so one that may wait runs under a short repeating timer instead.
//
// Host calls that never block call KeepUp, which hands over what a timer
// found due while the program worked (the frame spacing or the stream's
// delay has passed) at the cost of one load when nothing is.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <chrono>

#include "services/posix_signals.h"

namespace trijam {

/// What the program holds back for standard output. The terminal registers
/// itself; every call comes on the main thread.
class HeldOutput {
 public:
  /// Takes the signal flags (attention first), then hands over what is
  /// due, and everything held when `beforeWait`.
  virtual void CatchUp(bool beforeWait) = 0;

 protected:
  ~HeldOutput() = default;
};

/// Registers `output` (null for none): the one HeldOutput of the process.
void SetHeldOutput(HeldOutput* output);

/// The held output's CatchUp; with none registered, clears the attention flag.
void CatchUpHeldOutput(bool beforeWait);

/// Hands over what a handler found due; one load when nothing is.
inline void KeepUp() {
  if (signalFlags.attention.load(std::memory_order_relaxed)) CatchUpHeldOutput(false);
}

/// How often an open that may wait wakes up to look at the flags.
inline constexpr std::chrono::milliseconds kOpenWakeInterval{20};

/// Waits until `fd` is ready for `events` (POLLIN or POLLOUT), or reports a
/// hang-up or an error for the read or write to find. Returns at once when it
/// is ready now, without handing anything over. 0 or the host's errno.
int WaitUntilReady(int fd, short events);

/// open(2) of `path` with `flags` and `mode`, retried when interrupted; a
/// FIFO or a character device, whose open may wait for its other side, is
/// opened as a wait. The descriptor, or -1 with errno set.
int OpenWaiting(const char* path, int flags, mode_t mode = 0);

/// Sleeps for `duration` as a wait.
void PauseFor(std::chrono::nanoseconds duration);

}  // namespace trijam
