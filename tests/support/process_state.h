// Another process as /proc shows it, for tests that wait until a program
// blocks, stops or ends, and that time how long it takes to end. Timeouts
// are scaled (deadline.h); a measured time is not.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace trijam::testing {

/// The text of /proc/PID/`name` (such as "stat", "comm" or
/// "task/PID/children"); empty when the process is gone, also while it is read.
std::string ProcFile(int pid, const std::string& name);

/// The state letter of process `pid`: 'R' running, 'S' waiting, 'T'
/// stopped, 'Z' ended but not yet reaped; '?' when there is no such process.
char ProcessState(int pid);

/// True when `pid` has ended: it is gone, or only its exit status is left.
bool ProcessEnded(int pid);

/// Waits until `pid` is blocked in a wait (found waiting on several looks a
/// few milliseconds apart); false when `timeout` passed first or it ended.
bool WaitUntilBlocked(int pid, std::chrono::milliseconds timeout = std::chrono::seconds(20));

/// Sends `signal` to `pid` and tells how long it took the process to end,
/// looking every millisecond; nullopt when it had not ended after `timeout`.
std::optional<std::chrono::microseconds> TimeToEnd(
    int pid, int signal, std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace trijam::testing
