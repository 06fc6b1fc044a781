// FifoFeed: a named pipe that a test writes and a program run reads, so that
// the run stands still, certainly in the middle of its work, until the test
// feeds it more or closes it. No sleep stands in for that certainty.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

namespace trijam::testing {

class FifoFeed {
 public:
  /// Makes the FIFO at `path`; throws when it cannot.
  explicit FifoFeed(std::filesystem::path path);
  /// Closes the writing end if it is still open; the FIFO stays.
  ~FifoFeed();
  FifoFeed(const FifoFeed&) = delete;
  FifoFeed& operator=(const FifoFeed&) = delete;

  /// Waits until a reader has opened the FIFO and opens the writing end;
  /// false when no reader came within `timeout`.
  bool Connect(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  /// Writes every byte of `bytes`, waiting while the pipe is full; false
  /// when the FIFO is not connected or the reader has gone.
  bool Write(std::string_view bytes);
  /// Closes the writing end: the reader meets the end of the data.
  void Close();

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

}  // namespace trijam::testing
