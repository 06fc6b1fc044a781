// The process's signals on a Linux host while the console runs, and the one
// interval timer. A handler only sets a flag (SignalFlags); the program acts
// on it at its next step or inside its one wait (posix_held_output.h,
// posix_waits.h), on its normal path. Only a synchronous fault, which no
// step follows, is handled at once: its handler calls the fault routine it
// was given (async-signal-safe) and lets the signal take its standard action.
//
// From InstallSignalHandlers until RemoveSignalHandlers:
//   - An ending signal (one whose standard action ends the process: SIGINT,
//     SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM,
//     SIGPROF, SIGIO, SIGSTKFLT, SIGPWR, the real-time signals, SIGALRM when
//     another process sends it, and SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP,
//     SIGSYS and SIGABRT when sent with kill) sets `ending` to its number,
//     the first one only. The program then ends by it (EndProcessBy).
//   - SIGTSTP (Ctrl-Z) sets `stop`; the program then stops (StopProcess).
//   - Both also start the wake-up tick (StartWakeTick), so that a blocking
//     system call the program enters just after the flag was set is
//     interrupted all the same.
//   - A synchronous fault: SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP or SIGSYS
//     raised by the kernel for an instruction (si_code > 0), or SIGABRT that
//     the process sent itself (abort). The fault routine, then the standard
//     action: the process ends by the signal.
//   - SIGCONT sets `continued`, SIGWINCH (when asked for) `resized`, and the
//     timer's own SIGALRM `timerExpired`.
//   - SIGXFSZ and SIGPIPE are ignored, so that a write past the file-size
//     limit, or into a pipe that nobody reads any more, fails instead.
// No handler restarts the system call it interrupts: a call that blocks
// returns EINTR, and the program acts on the flags. A signal ignored at
// start stays ignored, and one that something else in the process already
// handles (such as a sanitizer's fault handler) is left to it.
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
  std::atomic<bool> stop{false};          // SIGTSTP came: the program is to stop
  std::atomic<int> ending{0};             // the first ending signal that came; never cleared
};

extern SignalFlags signalFlags;

/// Clears `flag` and says whether it was set; cheap when it was not.
inline bool TakeSignalFlag(std::atomic<bool>& flag) {
  return flag.load(std::memory_order_relaxed) && flag.exchange(false);
}

/// What a synchronous fault's handler does before the signal takes its
/// standard action. It runs inside a signal handler: it must be
/// async-signal-safe and must not block for long.
using FaultRoutine = void (*)();

/// Installs the handlers above; `onFault` may be null. SIGWINCH is watched
/// only when `watchResize`. Only one set of handlers exists at a time.
void InstallSignalHandlers(FaultRoutine onFault, bool watchResize);
/// Stops the timer and puts back every disposition found at installation.
void RemoveSignalHandlers();

/// Ends the process by `signal`, as its standard action does (the parent
/// sees the death by that signal, 128 + N to a shell). For the main thread,
/// once everything is put back.
[[noreturn]] void EndProcessBy(int signal);
/// Stops the process as SIGTSTP's standard action does, and returns once it
/// is continued, with the handler of SIGTSTP back. For the main thread, once
/// everything is put back. The timer is stopped.
void StopProcess();

/// Starts the one interval timer: timerExpired is set `delay` from now, and
/// every `delay` after that when `repeating`. Starting it again replaces the
/// earlier start.
void StartTimer(std::chrono::nanoseconds delay, bool repeating);
void StopTimer();

/// How often the wake-up tick interrupts a blocking system call.
inline constexpr std::chrono::milliseconds kWakeTick{10};
/// Starts the timer repeating every kWakeTick, in place of any other start.
/// Async-signal-safe.
void StartWakeTick();

/// The signals whose flags a wait must see: a wait blocks them while it
/// looks at the flags and unblocks them only inside the blocking call. Every
/// signal handled here but the instruction faults.
sigset_t WakingSignals();

}  // namespace trijam
