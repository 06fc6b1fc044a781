// Text-file bytes for tests: lines each ended by CR LF, as the converter
// writes and reads them.
#pragma once

#include <string>
#include <vector>

namespace trijam::testing {

inline std::string CrLf(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

}  // namespace trijam::testing
