#include "services/posix_signals.h"

#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

namespace trijam {

SignalFlags signalFlags;

namespace {

// Signals whose standard action ends the process, besides SIGALRM (shared
// with the timer) and the real-time signals (numbered at run time).
constexpr int kEndingSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGTERM, SIGILL,    SIGTRAP, SIGABRT, SIGBUS, SIGFPE,
    SIGUSR1,   SIGSEGV, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};
// Signals that a faulting instruction raises; it runs again when the handler
// returns.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
// Signals the program ignores so that the call that caused them fails.
constexpr int kIgnoredSignals[] = {SIGXFSZ, SIGPIPE};

constexpr std::size_t kAlternateStackSize = std::size_t{64} * 1024;

struct Installation {
  bool active = false;
  FaultRoutine onFault = nullptr;
  bool alarmIgnoredAtStart = false;  // another process's SIGALRM is then ignored
  bool ownAlternateStack = false;
  bool replaced[NSIG] = {};
  struct sigaction found[NSIG];  // valid where `replaced`
};

Installation installation;
alignas(16) char alternateStack[kAlternateStackSize];

bool IsFault(int signal) {
  return std::find(std::begin(kFaultSignals), std::end(kFaultSignals), signal) !=
         std::end(kFaultSignals);
}

// Whether `signal` came from the instruction the thread was running, or
// from abort() in this process: no step of the program follows it, so it
// cannot wait for one. SIGTRAP and SIGSYS come from the kernel for an
// instruction (a breakpoint, a refused system call) with si_code > 0, as
// the faults do; the same signals sent with kill or sigqueue have
// si_code <= 0 and wait for the program like any ending signal.
bool IsSynchronous(int signal, const siginfo_t* info) {
  if (info == nullptr) return false;
  const bool byInstruction = IsFault(signal) || signal == SIGTRAP || signal == SIGSYS;
  if (byInstruction && info->si_code > 0) return true;
  return signal == SIGABRT && info->si_code <= 0 && info->si_pid == getpid();
}

template <typename Visit>
void ForEachEndingSignal(Visit visit) {
  for (int signal : kEndingSignals) visit(signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) visit(signal);
}

// The signals kept out while a handler runs, so that none is entered twice.
// SIGTTOU and SIGTTIN are among them: a process that is not in the
// terminal's foreground may then still put the terminal's modes back.
sigset_t QuietSignals() {
  sigset_t set;
  sigemptyset(&set);
  ForEachEndingSignal([&set](int signal) { sigaddset(&set, signal); });
  for (int signal : {SIGALRM, SIGTSTP, SIGCONT, SIGWINCH, SIGTTOU, SIGTTIN})
    sigaddset(&set, signal);
  return set;
}

void Raise(std::atomic<bool>& flag) {
  flag.store(true);
  signalFlags.attention.store(true);
}

void SetStandardAction(int signal) {
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(signal, &standard, nullptr);
}

void Unblock(int signal) {
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
}

// The fault routine, then the signal's standard action, as if the program
// had never handled it. A fault raised by an instruction is met again when
// that instruction runs again after the handler; any other signal is sent
// again.
void EndAtOnce(int signal, const siginfo_t* info) {
  if (installation.onFault != nullptr) installation.onFault();
  SetStandardAction(signal);
  if (IsFault(signal) && info != nullptr && info->si_code > 0) return;
  raise(signal);
  Unblock(signal);
  _exit(128 + signal);  // not reached: every signal handled here ends the process
}

// Asks the program to end: the first ending signal is the one it ends by.
void FlagEnding(int signal) {
  const int savedErrno = errno;
  int none = 0;
  signalFlags.ending.compare_exchange_strong(none, signal);
  signalFlags.attention.store(true);
  StartWakeTick();
  errno = savedErrno;
}

void OnEndingSignal(int signal, siginfo_t* info, void*) {
  if (IsSynchronous(signal, info)) {
    EndAtOnce(signal, info);
  } else {
    FlagEnding(signal);
  }
}

void OnAlarm(int signal, siginfo_t* info, void*) {
  if (info->si_code == SI_KERNEL) {  // the interval timer
    Raise(signalFlags.timerExpired);
    return;
  }
  if (!installation.alarmIgnoredAtStart) FlagEnding(signal);
}

// Ctrl-Z: the program stops at its next step (StopProcess).
void OnStop(int, siginfo_t*, void*) {
  const int savedErrno = errno;
  Raise(signalFlags.stop);
  StartWakeTick();
  errno = savedErrno;
}

void OnContinue(int, siginfo_t*, void*) { Raise(signalFlags.continued); }
void OnResize(int, siginfo_t*, void*) { Raise(signalFlags.resized); }

struct sigaction Found(int signal) {
  struct sigaction found {};
  sigaction(signal, nullptr, &found);
  return found;
}

// Installs `handler` for `signal`, keeping the disposition found the first
// time. No SA_RESTART: a system call the handler interrupts returns EINTR.
void Handle(int signal, void (*handler)(int, siginfo_t*, void*), int flags, const sigset_t& mask) {
  struct sigaction ours {};
  ours.sa_sigaction = handler;
  ours.sa_flags = SA_SIGINFO | flags;
  ours.sa_mask = mask;
  struct sigaction found {};
  sigaction(signal, &ours, &found);
  if (!installation.replaced[signal]) {
    installation.found[signal] = found;
    installation.replaced[signal] = true;
  }
}

// Only signals that take their standard action at start are handled: one
// ignored at start (nohup) stays ignored, one already handled stays with its
// handler.
bool TakesStandardAction(int signal) { return Found(signal).sa_handler == SIG_DFL; }

// A fault caused by running out of stack needs a stack of its own to be
// handled on; one that is already set up (a sanitizer's) is used as it is.
void EnsureAlternateStack() {
  stack_t current{};
  if (sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0) return;
  stack_t ours{};
  ours.ss_sp = alternateStack;
  ours.ss_size = sizeof alternateStack;
  installation.ownAlternateStack = sigaltstack(&ours, nullptr) == 0;
}

void RemoveAlternateStack() {
  if (!installation.ownAlternateStack) return;
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  sigaltstack(&off, nullptr);
  installation.ownAlternateStack = false;
}

timeval AsTimeval(std::chrono::nanoseconds duration) {
  const auto micros = std::max<long long>(
      1, std::chrono::duration_cast<std::chrono::microseconds>(duration).count());
  return {time_t(micros / 1000000), suseconds_t(micros % 1000000)};
}

}  // namespace

void InstallSignalHandlers(FaultRoutine onFault, bool watchResize) {
  installation = Installation{};
  installation.active = true;
  installation.onFault = onFault;
  signalFlags.ending.store(0);
  signalFlags.stop.store(false);
  EnsureAlternateStack();
  const sigset_t quiet = QuietSignals();
  sigset_t none;
  sigemptyset(&none);
  ForEachEndingSignal([&quiet](int signal) {
    if (TakesStandardAction(signal)) {
      Handle(signal, OnEndingSignal, IsFault(signal) ? SA_ONSTACK : 0, quiet);
    }
  });
  installation.alarmIgnoredAtStart = Found(SIGALRM).sa_handler == SIG_IGN;
  Handle(SIGALRM, OnAlarm, 0, quiet);
  if (TakesStandardAction(SIGTSTP)) Handle(SIGTSTP, OnStop, 0, quiet);
  Handle(SIGCONT, OnContinue, 0, none);
  if (watchResize) Handle(SIGWINCH, OnResize, 0, none);
  for (int signal : kIgnoredSignals) {
    if (!TakesStandardAction(signal)) continue;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(signal, &ignore, &installation.found[signal]);
    installation.replaced[signal] = true;
  }
}

void RemoveSignalHandlers() {
  if (!installation.active) return;
  StopTimer();
  for (int signal = 1; signal < NSIG; ++signal) {
    if (installation.replaced[signal]) sigaction(signal, &installation.found[signal], nullptr);
  }
  RemoveAlternateStack();
  installation = Installation{};
}

void EndProcessBy(int signal) {
  StopTimer();
  SetStandardAction(signal);
  raise(signal);
  Unblock(signal);      // it may have come inside a wait's look at the flags
  _exit(128 + signal);  // not reached: the standard action of every ending signal ends the process
}

// The stop is SIGTSTP's own standard action, raised with SIGTSTP open (a
// wait may have it blocked while it looks at the flags).
void StopProcess() {
  StopTimer();
  SetStandardAction(SIGTSTP);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, SIGTSTP);
  sigset_t before;
  sigprocmask(SIG_UNBLOCK, &only, &before);
  raise(SIGTSTP);  // stops here until continued
  sigprocmask(SIG_SETMASK, &before, nullptr);
  Handle(SIGTSTP, OnStop, 0, QuietSignals());
}

void StartTimer(std::chrono::nanoseconds delay, bool repeating) {
  itimerval value{};
  value.it_value = AsTimeval(delay);
  if (repeating) value.it_interval = value.it_value;
  setitimer(ITIMER_REAL, &value, nullptr);
}

void StopTimer() {
  itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
}

void StartWakeTick() {
  constexpr auto kMicros = std::chrono::duration_cast<std::chrono::microseconds>(kWakeTick).count();
  itimerval value{};
  value.it_value = {0, suseconds_t(kMicros)};
  value.it_interval = value.it_value;
  setitimer(ITIMER_REAL, &value, nullptr);
}

sigset_t WakingSignals() {
  sigset_t set = QuietSignals();
  for (int signal : kFaultSignals) sigdelset(&set, signal);
  sigdelset(&set, SIGTTOU);
  sigdelset(&set, SIGTTIN);
  return set;
}

}  // namespace trijam
