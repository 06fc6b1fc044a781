#include "support/fifo.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <utility>

#include "support/deadline.h"

namespace trijam::testing {
namespace {

int OpenRetrying(const std::filesystem::path& path, int flags) {
  int fd;
  do {
    fd = open(path.c_str(), flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw std::runtime_error("cannot open " + path.string());
  return fd;
}

}  // namespace

Fifo::Fifo(std::filesystem::path path) : path_(std::move(path)) {
  // A reader that has gone makes Write fail instead of ending the test
  // program (programs it starts get the default back before they run).
  ::signal(SIGPIPE, SIG_IGN);
  if (mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + path_.string());
}

Fifo::~Fifo() { Close(); }

void Fifo::OpenForWriting(bool waitForReader) {
  Close();
  // Opened for reading and writing, a FIFO has a writer at once and its
  // open does not wait for a reader.
  fd_ = OpenRetrying(path_, waitForReader ? O_WRONLY : O_RDWR);
}

bool Fifo::Connect(std::chrono::milliseconds timeout) {
  Close();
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

void Fifo::OpenForReading() {
  Close();
  fd_ = OpenRetrying(path_, O_RDONLY);
}

bool Fifo::Write(std::string_view bytes) {
  while (fd_ >= 0 && !bytes.empty()) {
    const ssize_t written = write(fd_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(std::size_t(written));
  }
  return fd_ >= 0;
}

std::string Fifo::ReadToEnd() {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return bytes;
    bytes.append(buffer, std::size_t(got));
  }
}

void Fifo::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

}  // namespace trijam::testing
