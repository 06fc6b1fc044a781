// LinesOf: the line reader's rules stated plainly, for the targets that
// check what the reader and the passes built on it deliver.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace trijam {

struct ExpectedLines {
  std::vector<std::string> lines;
  bool tooLong = false;  // the line after `lines` is too long to read
};

// The reader's rules: CR LF, CR alone and LF alone each end a line (the CR
// takes the one LF right after it along); NUL is dropped; Ctrl-Z ends the
// data.
inline ExpectedLines LinesOf(std::string_view file) {
  // Stated here again on purpose: the target checks the reader against them.
  constexpr std::size_t kLongestLine = 32766;
  constexpr char kEndOfData = 0x1A;  // Ctrl-Z
  const std::string_view data = file.substr(0, file.find(kEndOfData));
  ExpectedLines expected;
  std::size_t at = 0;
  while (at < data.size()) {
    std::string line;
    while (at < data.size()) {
      const char byte = data[at++];
      if (byte == '\n') break;
      if (byte == '\r') {
        if (at < data.size() && data[at] == '\n') ++at;
        break;
      }
      if (byte != '\0') line += byte;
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
