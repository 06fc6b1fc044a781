// Generated triangle files for tests that need more triangles than a
// fixture spells out, with what the filtering pass keeps of them and what
// the grouping pass makes: brief files of numbered lines, and files laid out
// exactly as Fractint writes them (fractint_raw.h).
#pragma once

#include <string>
#include <vector>

#include "support/fractint_raw.h"

namespace trijam::testing {

/// A brief triangle file: a comment, then each triangle's three vertex lines
/// and an empty line; the lines the filtering pass keeps and the output
/// lines the grouping pass makes of them.
struct Sample {
  std::string input;
  std::vector<std::string> kept;
  std::vector<std::string> joined;
};

/// `triangles` triangles numbered from `first`, so that two samples with
/// different first numbers share no line.
Sample BriefSample(int triangles, int first = 1);

/// A RAW file as Fractint writes it, and what a conversion makes of it.
struct FractintSample {
  std::string input;
  /// The lines the filtering pass keeps, each with CR LF: what TEMP holds,
  /// and what each pass echoes to a redirected stream.
  std::string kept;
  /// The converted file.
  std::string output;
};

/// `triangles` triangles of a small landscape in `layout`, `perRow` of them
/// to an image row (two to a cell between two rows of pixels; a last row
/// cut short ends as a whole one does), every line ended by `lineEnd`, the
/// count comment closed as `trailer` says. The same arguments give the same
/// numbers whatever the line end and the trailer.
FractintSample FractintFile(long long triangles, RawLayout layout, RawLineEnd lineEnd,
                            RawTrailer trailer = RawTrailer::kBrace, int perRow = 638);

}  // namespace trijam::testing
