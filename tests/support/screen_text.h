// The screen as tests read it, on the fake console and on a real terminal
// alike: rows of text with their trailing blanks removed, and the cursor.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace trijam::testing {

struct CursorPlace {
  int row = 0;     // 1-based
  int column = 0;  // 1-based
  friend bool operator==(const CursorPlace&, const CursorPlace&) = default;
  friend void PrintTo(const CursorPlace& place, std::ostream* out) {
    *out << "(" << place.row << ", " << place.column << ")";
  }
};

/// The width of the screen the tests run on.
inline constexpr int kScreenWidth = 80;

/// `text` without the blanks (and line feeds) at its end.
std::string TrimmedRight(std::string text);

/// The rows that `text` fills when written from column 1 of a row.
std::vector<std::string> RowsOf(const std::string& text);

/// `rows` numbered from 1 and each ended by a line feed, for failure
/// messages.
std::string NumberedRows(const std::vector<std::string>& rows);

/// Rows 1 to 6 after a successful run of `triangles` triangles (what longer
/// echoed lines leave below comes after them).
std::vector<std::string> DoneRows(long long triangles);

/// The row that shows `line` echoed at row 6, column 2.
std::string EchoRow(const std::string& line);

/// The rows of a failure that ends with the fatal report for `error` and
/// `text`, on the console from the row the cursor is on: the handler's line,
/// the report (a pattern, see text_match.h) and the key prompt.
std::vector<std::string> ReportRows(int error, std::string_view text);

/// Success when `rows` begin with `expected` (patterns, see text_match.h)
/// and every row after them is empty.
::testing::AssertionResult ShowsRows(const std::vector<std::string>& rows,
                                     const std::vector<std::string>& expected);

}  // namespace trijam::testing
