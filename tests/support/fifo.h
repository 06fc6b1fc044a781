// Fifo: a named pipe made for a test, and the test's own end of it, to feed
// a program's input a piece at a time or to read its output when the test
// chooses. The end is closed, and the FIFO left in place, when the object
// goes. Timeouts are scaled (deadline.h).
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace trijam::testing {

class Fifo {
 public:
  /// Makes the FIFO at `path`; throws when it cannot.
  explicit Fifo(std::filesystem::path path);
  ~Fifo();
  Fifo(const Fifo&) = delete;
  Fifo& operator=(const Fifo&) = delete;

  /// Opens the test's end for writing: at once, as a writer that is there
  /// before any reader, or (`waitForReader`) as a writer that comes only
  /// once a reader has opened it, waiting for one.
  void OpenForWriting(bool waitForReader = false);
  /// Opens the test's end for writing once a program has opened the FIFO
  /// for reading, so that the program certainly stands in its read until
  /// the test writes; false when no reader came within `timeout`.
  bool Connect(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  /// Opens the test's end for reading, waiting for a writer.
  void OpenForReading();
  /// Writes all of `bytes` to the test's end, waiting while the pipe is
  /// full; false when the end is not open or the reader has gone.
  bool Write(std::string_view bytes);
  /// Reads until every writer has closed the other end.
  std::string ReadToEnd();
  /// Closes the test's end.
  void Close();

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

}  // namespace trijam::testing
