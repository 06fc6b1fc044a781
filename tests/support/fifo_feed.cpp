#include "support/fifo_feed.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <utility>

#include "support/deadline.h"

namespace trijam::testing {

FifoFeed::FifoFeed(std::filesystem::path path) : path_(std::move(path)) {
  // A reader that has gone makes Write fail instead of ending the test
  // program (programs it starts get the default back before they run).
  ::signal(SIGPIPE, SIG_IGN);
  if (::mkfifo(path_.c_str(), 0600) != 0) {
    throw std::runtime_error("mkfifo failed: " + path_.string());
  }
}

FifoFeed::~FifoFeed() { Close(); }

bool FifoFeed::Connect(std::chrono::milliseconds timeout) {
  // Without waiting, opening for writing fails with ENXIO until a reader
  // has opened the FIFO; close-on-exec keeps the writing end out of every
  // program started later, which would otherwise hold the reader's end of
  // the data off.
  return PollUntil(timeout, [this] {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return false;
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    return true;
  });
}

bool FifoFeed::Write(std::string_view bytes) {
  while (fd_ >= 0 && !bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return fd_ >= 0;
}

void FifoFeed::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace trijam::testing
