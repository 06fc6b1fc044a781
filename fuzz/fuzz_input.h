// FuzzInput: takes a fuzzer's bytes apart into the choices a target makes
// (small numbers, flags, byte runs). Every read is defined on any input: past
// the end, numbers are 0 and runs are empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace trijam {

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool Empty() const { return position_ == size_; }
  std::uint8_t Byte() { return position_ < size_ ? data_[position_++] : 0; }
  std::uint16_t Word() {
    const std::uint16_t high = Byte();
    return static_cast<std::uint16_t>(high << 8 | Byte());
  }
  /// The next `count` bytes, fewer near the end.
  std::string Bytes(std::size_t count) {
    if (count > size_ - position_) count = size_ - position_;
    std::string bytes(reinterpret_cast<const char*>(data_ + position_), count);
    position_ += count;
    return bytes;
  }
  /// Everything not read yet.
  std::string Rest() { return Bytes(size_ - position_); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

/// Stops the run as a crash, naming the broken rule, when `holds` is false.
inline void Require(bool holds, const char* rule) {
  if (holds) return;
  std::fprintf(stderr, "broken rule: %s\n", rule);
  std::abort();
}

}  // namespace trijam
