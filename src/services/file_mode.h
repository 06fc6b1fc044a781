// The arguments of OpenFile that say how a channel is opened: the mode word
// and the record length that selects the default buffer.
#pragma once

#include <cstdint>

namespace trijam {

/// The mode word of OpenFile: its low byte says input or output.
enum FileMode : std::uint16_t { kInputMode = 1, kOutputMode = 2 };

/// The record length that selects the default 512-byte buffer.
inline constexpr int kDefaultRecordLength = -1;

}  // namespace trijam
