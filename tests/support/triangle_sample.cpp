#include "support/triangle_sample.h"

#include <array>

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

FractintSample FractintFile(long long triangles, RawLayout layout, RawLineEnd lineEnd,
                            RawTrailer trailer, int perRow) {
  // A pixel of the image: x across, a height that rises and falls, z down
  // the rows; numbers of both signs, and of two integer digits far enough
  // across.
  const auto pixel = [](long long column, long long row) -> RawNumbers {
    return {column * 1250 - 5000, ((column * 37 + row * 91) % 401 - 200) * 25, row * 125 - 250};
  };
  FractintSample sample;
  RawFileWriter writer(sample.input, layout, lineEnd);
  writer.Header();
  for (long long t = 0; t < triangles; ++t) {
    // Row 0 of the image makes no triangles; each cell between two rows
    // makes two.
    const long long row = t / perRow + 1;
    const long long cell = t % perRow / 2;
    const std::array<RawNumbers, 3> corners =
        t % 2 == 0 ? std::array{pixel(cell, row - 1), pixel(cell + 1, row - 1), pixel(cell, row)}
                   : std::array{pixel(cell + 1, row - 1), pixel(cell + 1, row), pixel(cell, row)};
    const std::array<std::string, 3> vertices = {
        RawNumberLine(corners[0]), RawNumberLine(corners[1]), RawNumberLine(corners[2])};
    const std::string colour =
        RawNumberLine({t * 613 % 10001, t * 419 % 10001, (t * 211 + 5000) % 10001});
    writer.Triangle(colour, vertices);
    if (t % perRow == perRow - 1 || t == triangles - 1) writer.EndRow();
    std::string joined = vertices[0] + vertices[1] + vertices[2];
    if (layout == RawLayout::kColour) {
      sample.kept += colour + "\r\n";
      joined += colour;
    }
    for (const std::string& vertex : vertices) sample.kept += vertex + "\r\n";
    sample.output += joined + "\r\n";
  }
  writer.Trailer(triangles, trailer);
  return sample;
}

}  // namespace trijam::testing
