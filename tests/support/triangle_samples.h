// Triangle files of any size made for a test, with what the converter makes
// of them.
#pragma once

#include <string>
#include <vector>

#include "support/crlf.h"

namespace trijam::testing {

/// A triangle file and what a conversion makes of it: the input bytes, the
/// lines the filtering pass keeps and the output lines the grouping pass
/// joins.
struct Sample {
  std::string input;
  std::vector<std::string> kept;
  std::vector<std::string> joined;
};

/// A brief (three-line) triangle file of `triangles` triangles: a comment,
/// then each triangle's three vertex lines and an empty line.
inline Sample BriefSample(int triangles) {
  Sample sample;
  std::vector<std::string> lines = {"{ " + std::to_string(triangles) + " triangles }"};
  for (int t = 1; t <= triangles; ++t) {
    std::string joined;
    for (int v = 1; v <= 3; ++v) {
      const std::string vertex = " " + std::to_string(t) + ".5 0.25 " + std::to_string(v) + " ";
      lines.push_back(vertex);
      sample.kept.push_back(vertex);
      joined += vertex;
    }
    lines.emplace_back();
    sample.joined.push_back(joined);
  }
  sample.input = CrLf(lines);
  return sample;
}

}  // namespace trijam::testing
