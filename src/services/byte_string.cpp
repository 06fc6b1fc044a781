/*
 * Wraps a std::string so that each constructor or append from a view checks the length first and
 * turns a failed allocation into an error code; the other Append forms and operator+ all funnel
 * into the view form.
 */
#include "services/byte_string.h"

#include <algorithm>
#include <new>

#include "services/error_code.h"

namespace trijam {

namespace {

void CheckLength(std::size_t length) {
  if (length > ByteString::kMaxLength) RaiseError(kIllegalFunctionCall);
}

}  // namespace

ByteString::ByteString(std::string_view text) {
  CheckLength(text.size());
  try {
    bytes_.assign(text);
  } catch (const std::bad_alloc&) {
    RaiseError(kOutOfStringSpace);
  }
}

void ByteString::Append(std::string_view tail) {
  // Checked before the string changes, so an over-long append leaves the text intact: 32,767 + 1
  // raises, 32,766 + 1 passes.
  CheckLength(bytes_.size() + tail.size());
  try {
    bytes_.append(tail);
  } catch (const std::bad_alloc&) {
    RaiseError(kOutOfStringSpace);
  }
}

void ByteString::Append(const ByteString& tail) { Append(tail.View()); }

void ByteString::Append(std::uint8_t byte) {
  const char c = static_cast<char>(byte);
  Append(std::string_view(&c, 1));
}

std::size_t ByteString::Find(std::uint8_t byte) const {
  const std::size_t index = bytes_.find(static_cast<char>(byte));
  // A match at index 0 returns 1, which leaves 0 free to mean absent.
  return index == std::string::npos ? 0 : index + 1;
}

ByteString operator+(const ByteString& head, const ByteString& tail) {
  ByteString result = head;
  result.Append(tail);
  return result;
}

std::strong_ordering operator<=>(const ByteString& a, const ByteString& b) {
  // The string's character traits compare as unsigned bytes, then by length.
  return a.bytes_ <=> b.bytes_;
}

}  // namespace trijam
