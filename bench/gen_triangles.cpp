// Writes a Fractint RAW triangle file of a height-field landscape, for timing the converter.
//
//   gen_triangles [--lf] brief|colour COUNT SEED INPUT [EXPECTED]
//
// INPUT is laid out exactly as Fractint writes its RAW output (RawFileWriter, in the test
// kit's fractint_raw.h: build with -I tests/support): the "{ Created by FRACTINT Ver. 18.21 }"
// header and two empty lines, then COUNT triangles, each its colour line in the colour layout
// (three numbers in 0..1), its three vertex lines and an empty line; an empty line after each
// image row of 640 triangles (two for each of 320 cells); an empty line, the "{ No. Of
// Triangles = COUNT }" comment and two empty lines at the end. Every number is written as C's
// "% #4.4f " would write it, and every line ends with CR LF, as the DOS build of Fractint writes
// it, or with LF alone under --lf, as its Linux build does. EXPECTED, when given, gets what the
// converter must produce from INPUT (the same for either line end): one line per triangle, the
// vertex lines joined, then the colour line in the colour layout, each with CR LF.
//
// The same arguments give the same bytes on every machine: the landscape is built from
// integer arithmetic only, every number being a whole count of ten-thousandths.
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "fractint_raw.h"

namespace {

constexpr std::int64_t kColumns = 320;  // cells across the height field, as a 320 x 200 screen
constexpr std::int64_t kUnit = 10000;   // ten-thousandths in one
constexpr std::int64_t kCoarse = 16;    // cells between the lattice points of the noise

std::uint64_t Mix(std::uint64_t value) {
  value += 0x9e3779b97f4a7c15ULL;
  value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ULL;
  value = (value ^ (value >> 27)) * 0x94d049bb133111ebULL;
  return value ^ (value >> 31);
}

// A value in -kUnit/2 .. kUnit/2 for a lattice point.
std::int64_t Lattice(std::uint64_t seed, std::int64_t i, std::int64_t j) {
  std::uint64_t h = Mix(seed ^ Mix(static_cast<std::uint64_t>(i) * 0x100000001b3ULL ^
                                   Mix(static_cast<std::uint64_t>(j))));
  return static_cast<std::int64_t>(h % (kUnit + 1)) - kUnit / 2;
}

// Height at grid point (i, j): the lattice values interpolated bilinearly, plus a small
// roughness of its own, kept within -kUnit/2 .. kUnit/2.
std::int64_t Height(std::uint64_t seed, std::int64_t i, std::int64_t j) {
  std::int64_t ci = i / kCoarse, cj = j / kCoarse;
  std::int64_t fi = i % kCoarse, fj = j % kCoarse;
  std::int64_t a = Lattice(seed, ci, cj), b = Lattice(seed, ci + 1, cj);
  std::int64_t c = Lattice(seed, ci, cj + 1), d = Lattice(seed, ci + 1, cj + 1);
  std::int64_t top = a * (kCoarse - fi) + b * fi;
  std::int64_t bottom = c * (kCoarse - fi) + d * fi;
  std::int64_t smooth = (top * (kCoarse - fj) + bottom * fj) / (kCoarse * kCoarse);
  std::int64_t rough = static_cast<std::int64_t>(Mix(seed + 7 * Mix(i * 65537 + j)) % 601) - 300;
  std::int64_t height = smooth * 9 / 10 + rough;
  if (height > kUnit / 2) height = kUnit / 2;
  if (height < -kUnit / 2) height = -kUnit / 2;
  return height;
}

struct Point {
  std::int64_t x, y, z;
};

using trijam::testing::RawFileWriter;
using trijam::testing::RawLayout;
using trijam::testing::RawLineEnd;
using trijam::testing::RawNumberLine;
using trijam::testing::RawTrailer;

// A file written in pieces of its bytes, which the caller collects in Pending().
class Writer {
 public:
  explicit Writer(const char* path) : file_(std::fopen(path, "wb")), path_(path) {
    if (file_ == nullptr) Fail("cannot create");
  }
  ~Writer() {
    if (file_ != nullptr) Close();
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  /// The bytes not written yet; written once they are many.
  std::string& Pending() { return buffer_; }
  void Line(const std::string& text) {
    buffer_ += text;
    buffer_ += "\r\n";
    FlushWhenFull();
  }
  void FlushWhenFull() {
    if (buffer_.size() >= kFlushAt) Flush();
  }
  void Close() {
    Flush();
    if (std::fclose(file_) != 0) Fail("cannot write");
    file_ = nullptr;
  }

 private:
  static constexpr std::size_t kFlushAt = 1 << 16;
  void Flush() {
    if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size())
      Fail("cannot write");
    buffer_.clear();
  }
  [[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "gen_triangles: %s %s: %s\n", what, path_, std::strerror(errno));
    std::exit(1);
  }
  std::FILE* file_;
  const char* path_;
  std::string buffer_;
};

int Usage() {
  std::fputs("usage: gen_triangles [--lf] brief|colour COUNT SEED INPUT [EXPECTED]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  RawLineEnd lineEnd = RawLineEnd::kCrLf;
  if (argc > 1 && std::strcmp(argv[1], "--lf") == 0) {
    lineEnd = RawLineEnd::kLf;
    --argc;
    ++argv;
  }
  if (argc != 5 && argc != 6) return Usage();
  bool colour;
  if (std::strcmp(argv[1], "brief") == 0) {
    colour = false;
  } else if (std::strcmp(argv[1], "colour") == 0) {
    colour = true;
  } else {
    return Usage();
  }
  char* end;
  long long count = std::strtoll(argv[2], &end, 10);
  if (*end != '\0' || count < 0) return Usage();
  std::uint64_t seed = std::strtoull(argv[3], &end, 10);
  if (*end != '\0') return Usage();

  Writer input(argv[4]);
  std::optional<Writer> expected;
  if (argc == 6) expected.emplace(argv[5]);
  RawFileWriter raw(input.Pending(), colour ? RawLayout::kColour : RawLayout::kBrief, lineEnd);
  raw.Header();

  constexpr long long kTrianglesPerRow = 2 * kColumns;
  std::int64_t rows = (count / 2 + kColumns - 1) / kColumns + 1;
  auto grid = [&](std::int64_t i, std::int64_t j) {
    return Point{-kUnit + 2 * kUnit * i / kColumns, Height(seed, i, j),
                 -kUnit + 2 * kUnit * j / rows};
  };
  std::array<std::string, 3> vertex;
  std::string colourLine, joined;
  for (long long t = 0; t < count; ++t) {
    std::int64_t cell = t / 2, i = cell % kColumns, j = cell / kColumns;
    Point p00 = grid(i, j), p10 = grid(i + 1, j), p01 = grid(i, j + 1), p11 = grid(i + 1, j + 1);
    Point corner[3] = {p00, p10, p11};
    if (t % 2 == 1) corner[1] = p11, corner[2] = p01;
    for (int v = 0; v < 3; ++v) vertex[v] = RawNumberLine({corner[v].x, corner[v].y, corner[v].z});
    if (colour) {
      // Low ground green, high ground white, with a little of the triangle's own hue.
      std::int64_t level = (corner[0].y + corner[1].y + corner[2].y) / 3 + kUnit / 2;
      std::int64_t tint =
          static_cast<std::int64_t>(Mix(seed ^ static_cast<std::uint64_t>(t)) % 800);
      colourLine = RawNumberLine({level * 9 / 10 + tint / 8, kUnit / 5 + level * 7 / 10 + tint / 4,
                                  level * 8 / 10 + tint / 8});
    }
    raw.Triangle(colourLine, vertex);
    if (t % kTrianglesPerRow == kTrianglesPerRow - 1 || t == count - 1) raw.EndRow();
    input.FlushWhenFull();
    if (expected) {
      joined = vertex[0] + vertex[1] + vertex[2];
      if (colour) joined += colourLine;
      expected->Line(joined);
    }
  }
  raw.Trailer(count, RawTrailer::kBrace);
  input.Close();
  if (expected) expected->Close();
  return 0;
}
