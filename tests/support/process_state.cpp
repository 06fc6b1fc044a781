#include "support/process_state.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/deadline.h"

namespace trijam::testing {

// Read with the system's own calls: a stream reports a process that ends
// while it is read by throwing.
std::string ProcFile(int pid, const std::string& name) {
  const std::string path = "/proc/" + std::to_string(pid) + "/" + name;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) text.clear();
    if (got <= 0) break;
    text.append(buffer, std::size_t(got));
  }
  close(fd);
  return text;
}

char ProcessState(int pid) {
  const std::string text = ProcFile(pid, "stat");
  // The name in parentheses may hold blanks and parentheses itself.
  const std::size_t end = text.rfind(')');
  return end == std::string::npos || end + 2 >= text.size() ? '?' : text[end + 2];
}

bool ProcessEnded(int pid) {
  const char state = ProcessState(pid);
  return state == '?' || state == 'Z';
}

bool WaitUntilBlocked(int pid, std::chrono::milliseconds timeout) {
  // A process that waits may wake for a moment (a timer, a signal): a few
  // looks in a row must all find it waiting.
  constexpr int kLooks = 3;
  int waiting = 0;
  return PollUntil(
      timeout,
      [&] {
        waiting = ProcessState(pid) == 'S' ? waiting + 1 : 0;
        return waiting == kLooks;
      },
      std::chrono::milliseconds(5));
}

std::optional<std::chrono::microseconds> TimeToEnd(int pid, int signal,
                                                   std::chrono::milliseconds timeout) {
  const auto sent = std::chrono::steady_clock::now();
  if (kill(pid, signal) != 0) return std::nullopt;
  if (!PollUntil(
          timeout, [pid] { return ProcessEnded(pid); }, std::chrono::milliseconds(1))) {
    return std::nullopt;
  }
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                               sent);
}

}  // namespace trijam::testing
