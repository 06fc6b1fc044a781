/*
 * Builds the rows of text that tests expect on the screen and checks a captured screen against
 * them. DoneRows and ReportRows arrange the program's fixed texts as the screen shows them, with a
 * long report split at the screen's width. ShowsRows then matches such rows as patterns, one by
 * one, and puts the whole numbered screen into its failure message.
 */
#include "support/screen_text.h"

#include <cstddef>

#include "support/program_texts.h"
#include "support/text_match.h"

namespace trijam::testing {

std::string TrimmedRight(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.pop_back();
  return text;
}

std::vector<std::string> RowsOf(const std::string& text) {
  std::vector<std::string> rows;
  // A text of 200 characters gives rows of 80, 80 and 40; one of exactly 80 gives a single row,
  // and an empty one gives none.
  for (std::size_t start = 0; start < text.size(); start += kScreenWidth) {
    rows.push_back(text.substr(start, kScreenWidth));
  }
  return rows;
}

std::string NumberedRows(const std::vector<std::string>& rows) {
  std::string text;
  for (std::size_t row = 0; row < rows.size(); ++row) {
    text += std::to_string(row + 1) + ": " + rows[row] + "\n";
  }
  return text;
}

std::vector<std::string> DoneRows(long long triangles) {
  return {kTitle, "", "", kDone, "", EchoRow(SummaryText(triangles))};
}

std::string EchoRow(const std::string& line) { return TrimmedRight(" " + line); }

std::vector<std::string> ReportRows(int error, std::string_view text) {
  return std::vector<std::string>{TrimmedRight(HandlerText(error)), ""} + RowsOf(ReportLine(text)) +
         std::vector<std::string>{"", kKeyPrompt};
}

::testing::AssertionResult ShowsRows(const std::vector<std::string>& rows,
                                     const std::vector<std::string>& expected) {
  const std::string screen = NumberedRows(rows);
  if (rows.size() < expected.size()) {
    return ::testing::AssertionFailure() << "only " << rows.size() << " rows:\n" << screen;
  }
  for (std::size_t row = 0; row < rows.size(); ++row) {
    // Rows past the expected ones are held against an empty pattern, so text left over below fails
    // the check.
    const std::string want = row < expected.size() ? expected[row] : "";
    if (const ::testing::AssertionResult same = MatchesPattern(rows[row], want); !same) {
      return ::testing::AssertionFailure()
             << "row " << row + 1 << ": " << same.message() << "\nscreen:\n"
             << screen;
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace trijam::testing
