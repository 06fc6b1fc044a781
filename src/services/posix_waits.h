// The one place where the program waits on a Linux host: reads and writes of
// descriptors that may have no data or no room yet (pipes, FIFOs, terminals
// and other character devices, sockets), opens that may wait for the other
// side (a FIFO, a terminal line), the pause before the key prompt and the
// key itself.
//
// Before the process blocks, the owner of held output flushes everything it
// holds (posix_held_output.h: the file writes held behind, the stream, the
// deferred frame), so nothing the screen model holds stays unshown, and no
// file lacks a byte written, while the program waits. The wait blocks in
// ppoll, and the signals that the program acts on (WakingSignals: the
// ending signals, SIGTSTP, a resize, a continue) are blocked between looking
// at their flags and the blocking call, which unblocks them, so none is
// missed: a signal interrupts the wait, the owner acts on it (ends the run,
// stops it, draws the screen again), and the wait goes on. An open cannot
// be polled, so one that may wait runs under a short repeating timer.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <chrono>

namespace trijam {

/// How often an open that may wait wakes up to look at the flags.
inline constexpr std::chrono::milliseconds kOpenWakeInterval{20};

/// Waits until `fd` is ready for `events` (POLLIN or POLLOUT), or reports a
/// hang-up or an error for the read or write to find. Returns at once when it
/// is ready now, without flushing anything. 0 or the host's errno.
int WaitUntilReady(int fd, short events);

/// open(2) of `path` with `flags` and `mode`, retried when interrupted; a
/// FIFO or a character device, whose open may wait for its other side, is
/// opened as a wait. The descriptor, or -1 with errno set.
int OpenWaiting(const char* path, int flags, mode_t mode = 0);

/// Sleeps for `duration` as a wait.
void PauseFor(std::chrono::nanoseconds duration);

/// For a system call other than a wait that a signal interrupted (EINTR):
/// acts on an ending signal or a stop before the call goes again, so that
/// a call that blocks cannot keep the program from them.
void AfterInterruption();

}  // namespace trijam
