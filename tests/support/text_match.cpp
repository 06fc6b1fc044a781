/*
 * Builds fatal report lines and compares texts with them through one byte-by-byte walk that stops
 * at the first difference. Exact and pattern comparison differ in a single flag, which lets '#' in
 * the expected text stand for a digit. The fixed words are held once, so building a line and
 * finding its location cannot drift apart.
 */
#include "support/text_match.h"

#include <algorithm>
#include <cstddef>

#include "support/crlf.h"

namespace trijam::testing {
namespace {

constexpr std::string_view kReportWords = " in line No line number in module TRIJAM   at address ";

bool IsLocationDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// A few bytes on either side of `at`, printed with escapes, so that a
// difference deep inside a long stream can be read.
std::string Around(std::string_view text, std::size_t at) {
  constexpr std::size_t kContext = 40;
  // Clamped because the unsigned subtraction would wrap below zero; at byte 100 the excerpt covers
  // bytes 60 to 139.
  const std::size_t start = at < kContext ? 0 : at - kContext;
  return ::testing::PrintToString(std::string(text.substr(start, 2 * kContext)));
}

::testing::AssertionResult Compare(std::string_view actual, std::string_view expected,
                                   bool locationDigits) {
  const std::size_t common = std::min(actual.size(), expected.size());
  std::size_t at = 0;
  while (at < common && (actual[at] == expected[at] ||
                         (locationDigits && expected[at] == '#' && IsLocationDigit(actual[at])))) {
    ++at;
  }
  // Both texts must be used up: "abc" against "abcd" stops at byte 3, which ends only the first
  // and is reported as the difference.
  if (at == actual.size() && at == expected.size()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "first difference at byte " << at << " of " << actual.size() << " (expected "
         << expected.size() << ")\n  actual:   " << Around(actual, at)
         << "\n  expected: " << Around(expected, at);
}

}  // namespace

std::string ReportLine(std::string_view text, std::string_view location) {
  return std::string(text).append(kReportWords).append(location);
}

std::string StreamEndingInReport(const std::vector<std::string>& lines, std::string_view text) {
  return CrLf(lines) + ReportLine(text) + "\r\n";
}

std::optional<std::string> ReportLocation(std::string_view line) {
  const std::size_t words = line.find(kReportWords);
  if (words == std::string_view::npos) return std::nullopt;
  const std::string_view location = line.substr(words + kReportWords.size());
  // The pattern is nine bytes long, so a location still followed by CR LF has eleven and yields
  // nullopt.
  if (!Compare(location, kAnyLocation, true)) return std::nullopt;
  return std::string(location);
}

::testing::AssertionResult SameBytes(std::string_view actual, std::string_view expected) {
  return Compare(actual, expected, false);
}

::testing::AssertionResult MatchesPattern(std::string_view actual, std::string_view pattern) {
  return Compare(actual, pattern, true);
}

::testing::AssertionResult IsReportLine(std::string_view line, std::string_view text) {
  return MatchesPattern(line, ReportLine(text));
}

}  // namespace trijam::testing
