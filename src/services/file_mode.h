// The arguments of OpenFile that say how a channel is opened: the mode word
// and the record length that selects the default buffer.
#pragma once

#include <cstdint>

namespace trijam {

/// The mode word of OpenFile: its low byte says input or output; its high
/// byte holds marks on how the file is reached.
enum FileMode : std::uint16_t {
  kInputMode = 1,
  kOutputMode = 2,
  /// A file the program keeps for itself: never reached through a symbolic
  /// link, only a regular file, found by its own name alone.
  kPrivateFile = 0x100,
};

constexpr FileMode operator|(FileMode direction, FileMode mark) {
  return static_cast<FileMode>(static_cast<std::uint16_t>(direction) |
                               static_cast<std::uint16_t>(mark));
}

/// The low byte of `mode`: kInputMode or kOutputMode in a valid mode word.
constexpr FileMode DirectionOf(FileMode mode) { return static_cast<FileMode>(mode & 0xFF); }

/// True when `mode` carries the kPrivateFile mark.
constexpr bool IsPrivateFile(FileMode mode) { return (mode & kPrivateFile) != 0; }

/// The record length that selects the default 512-byte buffer.
inline constexpr int kDefaultRecordLength = -1;

}  // namespace trijam
