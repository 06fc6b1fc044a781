// Generated brief (three-line) triangle files for tests that need more
// triangles than a fixture spells out, with what the filtering pass keeps of
// them and what the grouping pass makes.
#pragma once

#include <string>
#include <vector>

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

}  // namespace trijam::testing
