#include "services/posix_terminal_modes.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace trijam {
namespace {

struct ModeEntry {
  int fd = -1;
  bool applied = false;  // the terminal holds `wanted` now
  termios found{};       // before the first change
  termios wanted{};
};

// A handful of descriptors at most: the console's, the key prompt's, a
// channel's. Entries are kept in the order of their first change.
constexpr std::size_t kCapacity = 8;

struct Registry {
  ModeEntry entries[kCapacity];
  std::size_t count = 0;
};

Registry registry;

// The main thread changes the registry with every signal held off for the
// few instructions it takes (tcsetattr with TCSANOW does not wait), so that a
// handler never finds an entry half written.
class SignalsHeldOff {
 public:
  SignalsHeldOff() {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &previous_);
  }
  ~SignalsHeldOff() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeldOff(const SignalsHeldOff&) = delete;
  SignalsHeldOff& operator=(const SignalsHeldOff&) = delete;

 private:
  sigset_t previous_;
};

int SetModes(int fd, const termios& modes) {
  int result;
  do {
    result = tcsetattr(fd, TCSANOW, &modes);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

// A terminal that is not the controlling terminal has no foreground to
// leave, so it counts as in the foreground.
bool InForeground(int fd) {
  const pid_t group = tcgetpgrp(fd);
  return group < 0 || group == getpgrp();
}

ModeEntry* Find(int fd) {
  for (std::size_t i = 0; i < registry.count; ++i) {
    if (registry.entries[i].fd == fd) return &registry.entries[i];
  }
  return nullptr;
}

void Forget(ModeEntry* entry) {
  ModeEntry* const end = registry.entries + registry.count;
  for (ModeEntry* next = entry + 1; next < end; ++next) next[-1] = *next;
  --registry.count;
}

void PutBack(ModeEntry& entry) {
  if (entry.applied) SetModes(entry.fd, entry.found);
  entry.applied = false;
}

}  // namespace

int ChangeTerminalModes(int fd, const termios& modes) {
  const SignalsHeldOff heldOff;
  ModeEntry* entry = Find(fd);
  const bool added = entry == nullptr;
  if (added) {
    if (registry.count == kCapacity) return ENOMEM;
    termios found{};
    if (tcgetattr(fd, &found) != 0) return errno;
    entry = &registry.entries[registry.count++];
    *entry = ModeEntry{fd, false, found, modes};
  }
  const termios before = entry->wanted;
  entry->wanted = modes;
  if (!InForeground(fd)) return 0;
  if (const int error = SetModes(fd, modes); error != 0) {
    if (added) {
      Forget(entry);
    } else {
      entry->wanted = before;
    }
    return error;
  }
  entry->applied = true;
  return 0;
}

int PutBackTerminalModes(int fd) {
  const SignalsHeldOff heldOff;
  ModeEntry* entry = Find(fd);
  if (entry == nullptr) return 0;
  const int error = entry->applied ? SetModes(fd, entry->found) : 0;
  Forget(entry);
  return error;
}

void PutBackAllTerminalModes() {
  const SignalsHeldOff heldOff;
  for (std::size_t i = registry.count; i > 0; --i) PutBack(registry.entries[i - 1]);
  registry.count = 0;
}

void SuspendTerminalModes() {
  const int savedErrno = errno;
  const SignalsHeldOff heldOff;
  for (std::size_t i = registry.count; i > 0; --i) PutBack(registry.entries[i - 1]);
  errno = savedErrno;
}

void ResumeTerminalModes() {
  const int savedErrno = errno;
  const SignalsHeldOff heldOff;
  for (std::size_t i = 0; i < registry.count; ++i) {
    ModeEntry& entry = registry.entries[i];
    if (InForeground(entry.fd)) entry.applied = SetModes(entry.fd, entry.wanted) == 0;
  }
  errno = savedErrno;
}

}  // namespace trijam
