// The bytes that the services treat specially, named once for the whole
// system: the control bytes of the console and the line reader, the line end
// that files and the stream write, and the ASCII upper-casing that names,
// devices and the command line use. Every byte below 0x20 here can be found
// in bulk by FirstControlByte (byte_scan.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace trijam {

inline constexpr std::uint8_t kNul = 0x00;
inline constexpr std::uint8_t kBell = 0x07;
inline constexpr std::uint8_t kTab = 0x09;
inline constexpr std::uint8_t kLineFeed = 0x0A;
inline constexpr std::uint8_t kHome = 0x0B;  // the console's cursor home
inline constexpr std::uint8_t kFormFeed = 0x0C;
inline constexpr std::uint8_t kCarriageReturn = 0x0D;
inline constexpr std::uint8_t kCtrlZ = 0x1A;  // the end of a file's data
inline constexpr std::uint8_t kCursorRight = 0x1C;
inline constexpr std::uint8_t kCursorLeft = 0x1D;
inline constexpr std::uint8_t kCursorUp = 0x1E;
inline constexpr std::uint8_t kCursorDown = 0x1F;
inline constexpr std::uint8_t kBlank = 0x20;

/// The line end that files, the stream and the fatal report write.
inline constexpr std::uint8_t kCrLf[] = {kCarriageReturn, kLineFeed};
inline constexpr std::string_view kCrLfText = "\r\n";

/// The length of the line end at `at` (the byte that stops a line's bytes)
/// when it is CR LF or LF alone and lies whole before `end`: 2 or 1. 0 for
/// any other byte and for a CR without an LF right after it before `end`;
/// such a CR is left to the line reader, which looks at the byte after it.
constexpr std::size_t WholeLineEnd(const std::uint8_t* at, const std::uint8_t* end) {
  if (end - at >= 2 && at[0] == kCarriageReturn && at[1] == kLineFeed) return 2;
  return at != end && *at == kLineFeed ? 1 : 0;
}

/// `byte` with a to z made its capital; every other byte, 128 to 255
/// included, stays as it is.
constexpr std::uint8_t AsciiUpper(std::uint8_t byte) {
  return byte >= 'a' && byte <= 'z' ? static_cast<std::uint8_t>(byte - ('a' - 'A')) : byte;
}
constexpr char AsciiUpper(char byte) {
  return static_cast<char>(AsciiUpper(static_cast<std::uint8_t>(byte)));
}

}  // namespace trijam
