// LinesOf: the line reader's rules stated plainly, for the targets that
// check what the reader and the passes built on it deliver.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "services/control_bytes.h"

namespace trijam {

inline constexpr std::size_t kLongestLine = 32766;

struct ExpectedLines {
  std::vector<std::string> lines;
  bool tooLong = false;  // the line after `lines` is too long to read
};

// The reader's rules: CR ends a line and takes one LF after it along; a run
// of LF bytes is data, and so is one CR right after such a run; NUL is
// dropped; Ctrl-Z ends the data.
inline ExpectedLines LinesOf(std::string_view file) {
  const std::string_view data = file.substr(0, file.find(static_cast<char>(kCtrlZ)));
  ExpectedLines expected;
  std::size_t at = 0;
  while (at < data.size()) {
    std::string line;
    while (at < data.size()) {
      const char byte = data[at++];
      if (byte == '\r') {
        if (at < data.size() && data[at] == '\n') ++at;
        break;
      }
      if (byte == '\0') continue;
      line += byte;
      if (byte != '\n') continue;
      while (at < data.size() && data[at] == '\n') line += data[at++];
      if (at < data.size() && data[at] == '\r') line += data[at++];
    }
    if (line.size() > kLongestLine) {
      expected.tooLong = true;
      break;
    }
    expected.lines.push_back(line);
  }
  return expected;
}

}  // namespace trijam
