// The converter's fixed texts as it shows them on the screen and writes them
// to a redirected standard output, and the runs of lines that its runs are
// made of, for tests at every level.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/crlf.h"
#include "support/text_match.h"

namespace trijam::testing {

inline const std::string kTitle = "TRIJAM Format Conversion";
inline const std::vector<std::string> kUsage = {
    "Usage:  inputfile[.ray] outputfile[.txt] [[-/]options]",
    "",
    "Options:  -b    -  brief Fractint RAW file",
    "          -c    -  color Fractint RAW file",
    "",
    "ex.  trijam sample.txt sample.dat -c"};
inline const std::string kFiltering = "Filtering...";
inline const std::string kProcessing = "Processing...";
inline const std::string kDone = "Done!";
inline const std::string kTrianglesProcessed = " Triangles Processed.";
/// The blanks that wipe the status row before "Done!".
inline const std::string kStatusWipe(24, ' ');
inline const std::string kInputFile = "Input file ";
inline const std::string kNotFound = " not found.";
inline const std::string kTerminating = "Terminating application.";
inline const std::string kUnrecoverable = "Unrecoverable error--";
inline const std::string kKeyPrompt = "Hit any key to return to system";

/// `number` in the console's integer form: the sign position, the digits
/// and one trailing blank.
inline std::string IntegerText(long long number) {
  return (number < 0 ? "-" : " ") + std::to_string(number < 0 ? -number : number) + " ";
}
/// The summary as written from row 6, column 2.
inline std::string SummaryText(long long triangles) {
  return IntegerText(triangles) + kTrianglesProcessed;
}
/// The handler's line for `error`, as written (a screen row shows it without
/// its trailing blank).
inline std::string HandlerText(int error) { return kUnrecoverable + IntegerText(error); }

/// The handler's two lines for a missing input file named `name`.
inline std::vector<std::string> MissingInputLines(const std::string& name) {
  return {kInputFile + name + kNotFound, kTerminating};
}
/// The handler's line for `error` and the empty line that the fatal
/// report's first line break makes.
inline std::vector<std::string> HandlerLines(int error) { return {HandlerText(error), ""}; }

// Lines of a redirected run, piece by piece.

/// The title and the empty line after it.
inline std::vector<std::string> TitleLines() { return {kTitle, ""}; }
/// From the title to the filtering pass's echo of the lines it kept.
inline std::vector<std::string> FilteredLines(const std::vector<std::string>& kept) {
  return TitleLines() + std::vector<std::string>{kFiltering} + kept;
}
/// The grouping pass's status line and its echo of the lines it read.
inline std::vector<std::string> GroupedLines(const std::vector<std::string>& read) {
  return std::vector<std::string>{kProcessing} + read;
}
/// The summary of `triangles`, up to the two empty lines at the end.
inline std::vector<std::string> SummaryLines(long long triangles) {
  return {SummaryText(triangles), kStatusWipe, kDone, "", ""};
}
/// The pattern (text_match.h) of the whole stream of a run that ends with
/// the fatal report for `error` and its `text` after the lines `shown`.
inline std::string FailedStream(const std::vector<std::string>& shown, int error,
                                std::string_view text) {
  return StreamEndingInReport(shown + HandlerLines(error), text);
}
/// The whole stream of a successful run that kept `kept`.
inline std::vector<std::string> ConvertedLines(const std::vector<std::string>& kept,
                                               long long triangles) {
  return FilteredLines(kept) + GroupedLines(kept) + SummaryLines(triangles);
}
/// The same as bytes, for the lines kept given as bytes, each with CR LF.
inline std::string ConvertedStream(std::string_view kept, long long triangles) {
  std::string stream = CrLf(FilteredLines({}));
  stream += kept;
  stream += CrLf(GroupedLines({}));
  stream += kept;
  return stream + CrLf(SummaryLines(triangles));
}

}  // namespace trijam::testing
