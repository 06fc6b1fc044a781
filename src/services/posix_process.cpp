#include "services/posix_process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace trijam {

bool OpenClosedStandardDescriptors() {
  for (const int standard : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(standard, F_GETFD) >= 0 || errno != EBADF) continue;
    // Every lower number is open by now, so the open takes this one; the
    // descriptor is inherited as a standard stream would be.
    const int opened = ::open("/dev/null", standard == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened != standard) {
      if (opened >= 0) ::close(opened);
      return false;
    }
  }
  return true;
}

}  // namespace trijam
