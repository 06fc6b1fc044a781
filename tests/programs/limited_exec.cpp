// A program for the tests only: runs another program under host limits that
// make its file operations fail for real.
//
//   limited_exec [--fsize BYTES] [--nofile COUNT] [--as BYTES] PROGRAM [ARGUMENT...]
//
// Every descriptor above standard error is closed first, so the program
// starts with descriptors 0 to 2 alone and --nofile COUNT leaves it exactly
// COUNT - 3 more (the dynamic loader takes one of them for a moment before
// the program's own code runs). --fsize caps every file the program writes
// at BYTES; SIGXFSZ is ignored, so a write past the cap fails or comes up
// short instead of killing the program. --as caps the program's address space
// at BYTES, so that memory runs out for real. Exits 126 when a limit cannot be
// set, 127 when PROGRAM cannot be started.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "soft_limit.h"

namespace {

bool SetLimit(int resource, const char* value) {
  char* end = nullptr;
  const unsigned long long limit = std::strtoull(value, &end, 10);
  if (end == value || *end != '\0') return false;
  return trijam::testing::SetSoftLimit(resource, static_cast<rlim_t>(limit));
}

}  // namespace

int main(int argc, char** argv) {
  int next = 1;
  const char* fileSize = nullptr;
  const char* openFiles = nullptr;
  const char* addressSpace = nullptr;
  while (next + 1 < argc && std::strncmp(argv[next], "--", 2) == 0) {
    const std::string option = argv[next];
    if (option == "--fsize") {
      fileSize = argv[next + 1];
    } else if (option == "--nofile") {
      openFiles = argv[next + 1];
    } else if (option == "--as") {
      addressSpace = argv[next + 1];
    } else {
      std::fprintf(stderr, "limited_exec: unknown option %s\n", argv[next]);
      return 126;
    }
    next += 2;
  }
  if (next >= argc) {
    std::fprintf(stderr,
                 "usage: limited_exec [--fsize BYTES] [--nofile COUNT] [--as BYTES] PROGRAM "
                 "[ARG...]\n");
    return 126;
  }
  if (close_range(3, ~0U, 0) != 0) return 126;
  if (fileSize != nullptr) {
    signal(SIGXFSZ, SIG_IGN);
    if (!SetLimit(RLIMIT_FSIZE, fileSize)) return 126;
  }
  if (openFiles != nullptr && !SetLimit(RLIMIT_NOFILE, openFiles)) return 126;
  if (addressSpace != nullptr && !SetLimit(RLIMIT_AS, addressSpace)) return 126;
  execvp(argv[next], argv + next);
  std::perror("limited_exec");
  return 127;
}
