#include "support/triangle_sample.h"

#include "support/crlf.h"

namespace trijam::testing {

Sample BriefSample(int triangles, int first) {
  Sample sample;
  std::vector<std::string> lines = {"{ " + std::to_string(triangles) + " triangles }"};
  for (int t = first; t < first + triangles; ++t) {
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
