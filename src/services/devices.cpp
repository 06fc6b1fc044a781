/*
 * Matches the start of a name against a constant table and returns a pointer into it, valid for
 * the whole run.
 */
#include "services/devices.h"

#include <array>

#include "services/control_bytes.h"

namespace trijam {

namespace {

// PIPE takes neither mode, yet needs its row: without it "PIPE:" would pass for a file name.
constexpr std::array<Device, 9> kDevices{{
    {"KYBD", kKeyboardDevice, DeviceRoute::kStandardInput, nullptr, true, false, ""},
    {"SCRN", kScreenDevice, DeviceRoute::kScreen, nullptr, false, true, "\r"},
    {"CONS", kConsoleDevice, DeviceRoute::kStandardOutput, nullptr, false, true, kCrLfText},
    {"COM1", kSerial1Device, DeviceRoute::kHostNode, "/dev/ttyS0", true, true, "\r"},
    {"COM2", kSerial2Device, DeviceRoute::kHostNode, "/dev/ttyS1", true, true, "\r"},
    {"LPT1", kPrinter1Device, DeviceRoute::kHostNode, "/dev/lp0", false, true, kCrLfText},
    {"LPT2", kPrinter2Device, DeviceRoute::kHostNode, "/dev/lp1", false, true, kCrLfText},
    {"LPT3", kPrinter3Device, DeviceRoute::kHostNode, "/dev/lp2", false, true, kCrLfText},
    {"PIPE", kPipeDevice, DeviceRoute::kNowhere, nullptr, false, false, ""},
}};

}  // namespace

const Device* DeviceNamed(const ByteString& name) {
  // Positions count from 1, and the length test keeps At(5) within the name. Bytes after the colon
  // are ignored, so "com1:x" selects COM1.
  if (name.Length() < 5 || name.At(5) != ':') return nullptr;
  char head[4];
  for (std::size_t position = 1; position <= 4; ++position) {
    head[position - 1] = AsciiUpper(static_cast<char>(name.At(position)));
  }
  for (const Device& device : kDevices) {
    // head has no ending NUL, so the view needs its explicit length of 4.
    if (device.name == std::string_view(head, 4)) return &device;
  }
  return nullptr;
}

}  // namespace trijam
