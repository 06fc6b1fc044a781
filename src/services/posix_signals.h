// The process's signals on a Linux host while the console runs, and the one
// interval timer. Handlers never draw and never wait: the few events that
// change what the main thread must do only set a flag (SignalFlags), and a
// handler that stops or ends the process first writes the file writes held
// back (posix_write_behind.h), then calls the put-back routine it was given,
// which writes only what it can without blocking, then puts every
// terminal's modes back (posix_terminal_modes.h) and lets the signal take its
// standard action.
//
// From InstallSignalHandlers until RemoveSignalHandlers:
//   - Every signal whose standard action ends the process (SIGINT, SIGTERM,
//     SIGHUP, SIGQUIT, the faults SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT,
//     and SIGTRAP, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,
//     SIGSYS, SIGSTKFLT, SIGPWR, the real-time signals, and SIGALRM when
//     another process sends it) puts everything back and then ends the
//     process by that same signal. A signal ignored at start stays ignored,
//     and one that something else in the process already handles (such as a
//     sanitizer's fault handler) is left to it.
//   - SIGTSTP (Ctrl-Z) puts everything back and stops; on continue the
//     terminal modes are taken up again and the continued flag is set.
//   - SIGCONT sets the continued flag, SIGWINCH (when asked for) the resized
//     flag, and the timer's own SIGALRM the timerExpired flag.
//   - SIGXFSZ and SIGPIPE are ignored, so that a write past the file-size
//     limit, or into a pipe that nobody reads any more, fails instead.
// The flag handlers do not restart the system call they interrupt, so that a
// wait learns of them at once; every system call of the services retries on
// EINTR. No signal is blocked while the program writes or waits, so the
// ending signals end it whatever it is doing.
#pragma once

#include <signal.h>

#include <atomic>
#include <chrono>

namespace trijam {

/// Set by the handlers, taken by the main thread. `attention` is set after
/// each of the others, so one load tells that none of them is new.
struct SignalFlags {
  std::atomic<bool> attention{false};
  std::atomic<bool> timerExpired{false};  // the interval timer ran out
  std::atomic<bool> resized{false};       // the terminal's window changed its size
  std::atomic<bool> continued{false};     // the process was stopped and is running again
};

extern SignalFlags signalFlags;

/// Clears `flag` and says whether it was set; cheap when it was not.
inline bool TakeSignalFlag(std::atomic<bool>& flag) {
  return flag.load(std::memory_order_relaxed) && flag.exchange(false);
}

/// What a handler that stops or ends the process writes to the terminal
/// first. It runs inside a signal handler: it must be async-signal-safe and
/// must not block.
using PutBackRoutine = void (*)();

/// Installs the handlers above; `putBack` may be null. SIGWINCH is watched
/// only when `watchResize`. Only one set of handlers exists at a time.
void InstallSignalHandlers(PutBackRoutine putBack, bool watchResize);
/// Stops the timer and puts back every disposition found at installation.
void RemoveSignalHandlers();

/// Starts the one interval timer: timerExpired is set `delay` from now, and
/// every `delay` after that when `repeating`. Starting it again replaces the
/// earlier start.
void StartTimer(std::chrono::nanoseconds delay, bool repeating);
void StopTimer();

/// The signals whose flags a wait must see: a wait blocks them while it
/// looks at the flags and unblocks them only inside the blocking call.
sigset_t WakingSignals();

}  // namespace trijam
