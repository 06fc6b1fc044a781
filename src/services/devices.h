// The device table: the nine devices that a name can select instead of a
// file, each in one row with everything the file layer needs to know of it
// (its name, its device code, how it is reached, the modes it takes and the
// line end written to it). DeviceNamed gives the row itself, so a channel on
// a device keeps its row and no device code is ever looked up again.
#pragma once

#include <cstdint>
#include <string_view>

#include "services/byte_string.h"
#include "services/file_mode.h"

namespace trijam {

/// The device codes of the device table; 0 is a file name.
enum DeviceCode : std::int8_t {
  kNoDevice = 0,
  kKeyboardDevice = -1,  // KYBD:
  kScreenDevice = -2,    // SCRN:
  kConsoleDevice = -3,   // CONS:
  kSerial1Device = -4,   // COM1:
  kSerial2Device = -5,   // COM2:
  kPrinter1Device = -6,  // LPT1:
  kPrinter2Device = -7,  // LPT2:
  kPrinter3Device = -8,  // LPT3:
  kPipeDevice = -9,      // PIPE:
};

/// How a device is reached: through a host node, through the process's own
/// standard input where it stands (KYBD:), through the console's screen with
/// its line fitting (SCRN:), to standard output as the console sends its
/// report (CONS:), or not at all (PIPE:).
enum class DeviceRoute { kHostNode, kStandardInput, kScreen, kStandardOutput, kNowhere };

/// One row of the device table.
struct Device {
  std::string_view name;  // the four upper-case letters before the ":"
  DeviceCode code;        // never kNoDevice
  DeviceRoute route;
  const char* hostNode;  // the node behind a kHostNode device; null otherwise
  bool input;            // the modes the device takes
  bool output;
  std::string_view lineEnd;  // written after each printed line; empty for input only

  /// True when the device can be opened in `mode`.
  bool Takes(FileMode mode) const { return mode == kInputMode ? input : output; }
};

/// The row of the device that `name` selects: at least five bytes, the fifth
/// ":", the first four a device's name in any letter case. Null for a file
/// name. Never fails.
const Device* DeviceNamed(const ByteString& name);

}  // namespace trijam
