// Lines of text as the converter writes them, to files and to a redirected
// standard output: each ended by CR LF. Helpers that build such bytes and
// lists of lines in tests.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace trijam::testing {

/// `lines`, each followed by CR LF.
inline std::string CrLf(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

/// The lines of `bytes`, each ended there by CR LF (a tail without one is a
/// last line too).
inline std::vector<std::string> CrLfLines(std::string_view bytes) {
  std::vector<std::string> lines;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find("\r\n");
    lines.emplace_back(bytes.substr(0, end));
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 2);
  }
  return lines;
}

/// The last line of `bytes` without its CR LF (bytes that do not end with
/// CR LF have their tail as the last line).
inline std::string LastLine(std::string_view bytes) {
  if (bytes.ends_with("\r\n")) bytes.remove_suffix(2);
  const std::size_t start = bytes.rfind("\r\n");
  return std::string(start == std::string_view::npos ? bytes : bytes.substr(start + 2));
}

/// `lines` followed by `more`.
inline std::vector<std::string> operator+(std::vector<std::string> lines,
                                          const std::vector<std::string>& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

/// The first `count` of `lines` (all of them when there are fewer).
inline std::vector<std::string> FirstLines(const std::vector<std::string>& lines,
                                           std::size_t count) {
  return {lines.begin(),
          lines.begin() + static_cast<std::ptrdiff_t>(std::min(count, lines.size()))};
}

}  // namespace trijam::testing
