// PollUntil: the one way tests wait for something that happens in another
// process (a screen showing a text, a child ending, a file appearing).
#pragma once

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

namespace trijam::testing {

/// Calls `done` at once and then every `interval` until it returns true or
/// `timeout` has passed; true when `done` did. `done` is called once more at
/// the deadline, so a slow check is never cut short of its last look.
template <typename Predicate>
bool PollUntil(std::chrono::milliseconds timeout, Predicate&& done,
               std::chrono::milliseconds interval = std::chrono::milliseconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(interval, deadline - now));
  }
}

/// How long it took `done` to return true, looked at as PollUntil does;
/// nullopt when it had not after `timeout`.
template <typename Predicate>
std::optional<std::chrono::milliseconds> TimeUntil(
    std::chrono::milliseconds timeout, Predicate&& done,
    std::chrono::milliseconds interval = std::chrono::milliseconds(5)) {
  const auto start = std::chrono::steady_clock::now();
  if (!PollUntil(timeout, done, interval)) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start);
}

}  // namespace trijam::testing
