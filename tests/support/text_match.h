// Comparing what a run wrote: exactly, or with the fatal report's location
// left open. The report's line is the error's text, the fixed words
// " in line No line number in module TRIJAM   at address " and a location
// of four upper-case hexadecimal digits, ":" and four more, which is the
// program's own choice. Expected texts written as patterns stand for each
// digit of such a location with '#'. Failures name the first difference
// instead of printing both texts whole, since streams and files can be
// megabytes long.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trijam::testing {

/// A location in a pattern: any location.
inline constexpr std::string_view kAnyLocation = "####:####";

/// The fatal report's line for `text` at `location`, without line breaks.
std::string ReportLine(std::string_view text, std::string_view location = kAnyLocation);

/// The pattern of a stream that ends with the fatal report for `text`: the
/// `lines` and then the report line, each ended by CR LF.
std::string StreamEndingInReport(const std::vector<std::string>& lines, std::string_view text);

/// The location of the report line `line` of whatever text; nullopt when
/// `line` is not such a line (nothing may follow the location).
std::optional<std::string> ReportLocation(std::string_view line);

/// Success when `actual` is `expected`, byte for byte.
::testing::AssertionResult SameBytes(std::string_view actual, std::string_view expected);

/// Success when `actual` is `pattern` with each '#' of it standing for one
/// upper-case hexadecimal digit.
::testing::AssertionResult MatchesPattern(std::string_view actual, std::string_view pattern);

/// Success when `line` is the report line of `text` at some location.
::testing::AssertionResult IsReportLine(std::string_view line, std::string_view text);

}  // namespace trijam::testing
