// The terminal modes the program changes: one registry, in static storage,
// of every terminal descriptor whose modes (termios) the program changed,
// with the modes found before its first change and the modes it wants now.
// The console's echo, the key prompt's raw key and KYBD:'s raw mode all go
// through it, so that every way a run ends, and every stop, can put all of
// them back, a signal handler included. Several descriptors may lead to one
// terminal; putting back goes from the last changed to the first, so the
// terminal ends as the first change found it.
//
// Modes are changed only while the process is in the terminal's foreground
// (or the terminal is not the process's controlling terminal): a background
// job that changed them would be stopped by SIGTTOU, and the keys typed then
// are the shell's. A change asked for in the background is noted, and made
// when the process is continued in the foreground (ResumeTerminalModes).
#pragma once

#include <termios.h>

namespace trijam {

/// Switches the terminal on `fd` to `modes`, noting the modes it had before
/// the first change through the registry. 0 or the host's errno; ENOMEM when
/// the registry is full. The registry is left as it was on a failure.
int ChangeTerminalModes(int fd, const termios& modes);
/// Puts back the modes that `fd` had before its first change and forgets
/// it; 0 (also for a descriptor never changed) or the host's errno.
int PutBackTerminalModes(int fd);
/// Puts back and forgets every descriptor, the last changed first.
void PutBackAllTerminalModes();

/// For a handler that stops or ends the process: every changed terminal back
/// to the modes found, the last changed first, still noted. Async-signal-safe.
void SuspendTerminalModes();
/// After a continue: every noted descriptor whose terminal has the process
/// in its foreground takes the wanted modes again, the first changed first.
/// Async-signal-safe.
void ResumeTerminalModes();

}  // namespace trijam
