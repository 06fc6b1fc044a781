// ByteString: a text of 8-bit bytes, 0 to 32767 long, with value semantics.
// Positions are 1-based. Comparison is byte-wise over unsigned bytes, then by
// length. Every operation whose result would be longer than kMaxLength raises
// ErrorCode 5; running out of storage raises ErrorCode 14.
#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace trijam {

class ByteString {
 public:
  static constexpr std::size_t kMaxLength = 32767;

  ByteString() = default;
  /// The bytes of `text`; raises 5 when it is longer than kMaxLength.
  ByteString(std::string_view text);  // NOLINT: implicit from literals on purpose
  ByteString(const char* text) : ByteString(std::string_view(text)) {}  // NOLINT

  std::size_t Length() const { return bytes_.size(); }
  bool Empty() const { return bytes_.empty(); }

  /// The byte at 1-based `position`; the caller keeps it within 1..Length().
  std::uint8_t At(std::size_t position) const {
    return static_cast<std::uint8_t>(bytes_[position - 1]);
  }

  /// Appends; raises 5 when the result would exceed kMaxLength, 14 when no
  /// storage is left.
  void Append(const ByteString& tail);
  void Append(std::string_view tail);
  void Append(std::uint8_t byte);

  /// The 1-based position of the first `byte`, or 0 when there is none.
  std::size_t Find(std::uint8_t byte) const;

  /// Concatenation with the same limits as Append.
  friend ByteString operator+(const ByteString& head, const ByteString& tail);

  friend bool operator==(const ByteString& a, const ByteString& b) { return a.bytes_ == b.bytes_; }
  friend std::strong_ordering operator<=>(const ByteString& a, const ByteString& b);

  /// The bytes themselves, for the services that move them.
  std::string_view View() const { return bytes_; }
  const std::uint8_t* Data() const { return reinterpret_cast<const std::uint8_t*>(bytes_.data()); }

  /// Empties the text and keeps its storage (for buffers reused per line).
  void Clear() { bytes_.clear(); }
  /// The longest text that can take this one's place without new storage:
  /// AssignInPlace takes it, and Clear with Appends of that many bytes
  /// allocates nothing.
  std::size_t LongestInPlace() const noexcept { return std::min(bytes_.capacity(), kMaxLength); }
  /// Replaces the text with `text` when it is no longer than
  /// LongestInPlace(); otherwise returns false and changes nothing. Never
  /// allocates, so never raises.
  bool AssignInPlace(std::string_view text) noexcept {
    if (text.size() > LongestInPlace()) return false;
    bytes_.assign(text.data(), text.size());
    return true;
  }
  /// Trades contents (and storage) with `other`.
  void Swap(ByteString& other) noexcept { bytes_.swap(other.bytes_); }

 private:
  std::string bytes_;
};

}  // namespace trijam
