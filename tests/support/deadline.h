// Wall-clock bounds of the tests, and PollUntil, the one way tests wait for
// something that happens in another process (a screen showing a text, a
// child ending, a file appearing).
//
// Every bound is stretched by one time scale, TRIJAM_TEST_TIME_SCALE in the
// environment (a number of at least 1; 1 when unset), so that a slow or
// loaded machine can give every test more time without a change to any
// test: the timeouts of PollUntil, TimeUntil and of everything built on them
// are scaled inside, and a test that compares a time it measured with a
// bound compares it with Scaled(bound).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace trijam::testing {

/// TRIJAM_TEST_TIME_SCALE, read once; throws when it is set to anything but
/// a number of at least 1.
inline double TimeScale() {
  static const double scale = [] {
    const char* text = std::getenv("TRIJAM_TEST_TIME_SCALE");
    if (text == nullptr || *text == '\0') return 1.0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (*end != '\0' || !(value >= 1.0)) {
      throw std::invalid_argument("TRIJAM_TEST_TIME_SCALE must be a number of at least 1, not " +
                                  std::string(text));
    }
    return value;
  }();
  return scale;
}

/// `bound` stretched by the time scale.
inline std::chrono::milliseconds Scaled(std::chrono::milliseconds bound) {
  return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(
      static_cast<double>(bound.count()) * TimeScale()));
}

/// The moment a bound (scaled) from when it was made.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds bound)
      : at_(std::chrono::steady_clock::now() + Scaled(bound)) {}
  bool Passed() const { return std::chrono::steady_clock::now() >= at_; }
  /// The time left, 0 once it has passed.
  std::chrono::milliseconds Left() const {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(at_ - std::chrono::steady_clock::now());
    return std::max(left, std::chrono::milliseconds(0));
  }

 private:
  std::chrono::steady_clock::time_point at_;
};

/// Calls `done` at once and then every `interval` until it returns true or
/// `deadline` has passed; true when `done` did. `done` is called once more at
/// the deadline, so a slow check is never cut short of its last look.
template <typename Predicate>
bool PollUntil(const Deadline& deadline, Predicate&& done,
               std::chrono::milliseconds interval = std::chrono::milliseconds(20)) {
  for (;;) {
    if (done()) return true;
    const std::chrono::milliseconds left = deadline.Left();
    if (left.count() == 0) return false;
    std::this_thread::sleep_for(std::min(interval, left));
  }
}

/// The same until `timeout` (scaled) from now.
template <typename Predicate>
bool PollUntil(std::chrono::milliseconds timeout, Predicate&& done,
               std::chrono::milliseconds interval = std::chrono::milliseconds(20)) {
  return PollUntil(Deadline(timeout), done, interval);
}

/// How long it took `done` to return true, looked at as PollUntil does;
/// nullopt when it had not after `timeout` (scaled).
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
