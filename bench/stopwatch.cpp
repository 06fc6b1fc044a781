// Runs a command with the caller's standard input, output and error and appends one line to
// LOG: the command's elapsed wall-clock seconds, its peak resident memory in KiB and its exit
// status. Used inside a terminal, where a timing tool's own output would disturb the screen.
//
//   stopwatch LOG COMMAND [ARGUMENT...]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

double Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: stopwatch LOG COMMAND [ARGUMENT...]\n", stderr);
    return 2;
  }
  double start = Now();
  pid_t child = fork();
  if (child < 0) {
    std::fprintf(stderr, "stopwatch: fork: %s\n", std::strerror(errno));
    return 1;
  }
  if (child == 0) {
    execvp(argv[2], argv + 2);
    std::fprintf(stderr, "stopwatch: %s: %s\n", argv[2], std::strerror(errno));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::fprintf(stderr, "stopwatch: wait: %s\n", std::strerror(errno));
      return 1;
    }
  }
  double elapsed = Now() - start;
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::FILE* log = std::fopen(argv[1], "a");
  if (log == nullptr || std::fprintf(log, "%.6f %ld %d\n", elapsed, usage.ru_maxrss, code) < 0 ||
      std::fclose(log) != 0) {
    std::fprintf(stderr, "stopwatch: %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  return code;
}
