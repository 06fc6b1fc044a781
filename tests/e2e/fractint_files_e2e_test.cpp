// The built converter on files laid out exactly as Fractint writes them
// (support/fractint_raw.h), with the line ends of its DOS build (CR LF) and
// of its Linux build (LF alone), in both layouts: at sizes on both sides of
// where a 16-bit count of kept lines would overflow (32,767 lines: 10,922
// triangles of three lines), and at 200,000 triangles of the colour layout. Each run must end
// with status 0, the converted file, no TEMP and the stream with every echo
// and the count; the LF file must give the same output and stream as the CR
// LF one. Also the mistakes a user makes with such files, as they behave:
// a layout option that does not match the file, a file cut short.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "e2e/end_to_end_test.h"
#include "support/crlf.h"
#include "support/program_texts.h"
#include "support/text_match.h"
#include "support/triangle_sample.h"

namespace trijam::testing {
namespace {

using Lines = std::vector<std::string>;

const char* OptionOf(RawLayout layout) { return layout == RawLayout::kBrief ? "-b" : "-c"; }
std::string NameOf(RawLayout layout) { return layout == RawLayout::kBrief ? "brief" : "colour"; }
std::string NameOf(RawLineEnd lineEnd) { return lineEnd == RawLineEnd::kLf ? "LF" : "CR LF"; }

class FractintFiles : public EndToEndTest {
 protected:
  /// Converts `sample` as SCENE.RAY (in a directory of its own, `name`) and
  /// expects the successful run: status 0, the converted file, no TEMP, the
  /// whole stream. Returns the stream.
  std::string ExpectConverted(const std::string& name, const FractintSample& sample,
                              RawLayout layout, long long triangles) {
    SCOPED_TRACE(name);
    UseDirectory(name);
    WriteFile("SCENE.RAY", sample.input);
    const ProgramResult result = RunConverter({"scene", "out", OptionOf(layout)});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(Files(), (std::set<std::string>{"OUT.TXT", "SCENE.RAY"}));
    EXPECT_TRUE(SameBytes(FileBytes("OUT.TXT"), sample.output)) << "output";
    EXPECT_TRUE(SameBytes(result.out, ConvertedStream(sample.kept, triangles))) << "stream";
    return result.out;
  }
};

// Both layouts and both line ends, at a few triangles, at the most whose
// kept lines a 16-bit count holds in the brief layout (3 x 10,922 = 32,766)
// and at one triangle more (32,769 lines; the colour files of these sizes
// keep 43,688 and 43,692). The count is the true one at every size: the
// program counts kept lines and triangles in 64 bits.
TEST_F(FractintFiles, EitherLineEndConvertsToTheSameOutputAndStream) {
  for (const RawLayout layout : {RawLayout::kBrief, RawLayout::kColour}) {
    for (const long long triangles : {3, 10922, 10923}) {
      std::string streams[2];
      std::string outputs[2];
      for (const RawLineEnd lineEnd : {RawLineEnd::kCrLf, RawLineEnd::kLf}) {
        const FractintSample sample = FractintFile(triangles, layout, lineEnd);
        const std::string name =
            NameOf(layout) + " " + std::to_string(triangles) + " " + NameOf(lineEnd);
        const int at = lineEnd == RawLineEnd::kLf ? 1 : 0;
        streams[at] = ExpectConverted(name, sample, layout, triangles);
        outputs[at] = FileBytes("OUT.TXT");
      }
      EXPECT_TRUE(SameBytes(streams[1], streams[0])) << "LF and CR LF streams";
      EXPECT_TRUE(SameBytes(outputs[1], outputs[0])) << "LF and CR LF outputs";
    }
  }
}

// 200,000 triangles in the colour layout (the larger file, and the one whose
// lines move), with CR LF ends and with LF ends, each file made once in the
// test's own directory: both convert to the output and the stream expected,
// and so to the same ones. (The smaller sizes above cover both layouts.)
TEST_F(FractintFiles, TwoHundredThousandTrianglesWithLfEndsConvertAsWithCrLf) {
  constexpr long long kTriangles = 200000;
  FractintSample sample = FractintFile(kTriangles, RawLayout::kColour, RawLineEnd::kCrLf);
  ExpectConverted("CR LF", sample, RawLayout::kColour, kTriangles);
  std::erase(sample.input, '\r');  // every CR ends a line: the file as the Linux build writes it
  ExpectConverted("LF", sample, RawLayout::kColour, kTriangles);
}

// The mistakes a user makes with such a file, as they behave (with either
// line end): the option of the other layout groups the lines by the other
// count, so the output lines mix the triangles' lines; when the kept lines
// are a whole number of such groups the run ends with status 0 and counts
// the groups, otherwise the last group is incomplete: error 62 after the
// complete groups are written, and TEMP stays.
TEST_F(FractintFiles, TheOtherLayoutsOptionGroupsTheLinesByItsOwnCount) {
  const struct {
    RawLayout layout;
    const char* option;
    long long triangles;
  } cases[] = {
      {RawLayout::kBrief, "-c", 4},   // 12 lines: 3 groups of four
      {RawLayout::kBrief, "-c", 3},   // 9 lines: 2 groups of four and one line
      {RawLayout::kColour, "-b", 3},  // 12 lines: 4 groups of three
      {RawLayout::kColour, "-b", 2},  // 8 lines: 2 groups of three and two lines
  };
  for (const auto& c : cases) {
    for (const RawLineEnd lineEnd : {RawLineEnd::kCrLf, RawLineEnd::kLf}) {
      const std::string name = NameOf(c.layout) + " " + std::to_string(c.triangles) + " " +
                               NameOf(lineEnd) + " " + c.option;
      SCOPED_TRACE(name);
      const FractintSample sample = FractintFile(c.triangles, c.layout, lineEnd);
      const Lines kept = CrLfLines(sample.kept);
      const std::size_t groupSize = std::string(c.option) == "-c" ? 4 : 3;
      Lines joined;
      for (std::size_t first = 0; first + groupSize <= kept.size(); first += groupSize) {
        std::string line;
        for (std::size_t i = 1; i < groupSize; ++i) line += kept[first + i];
        joined.push_back(groupSize == 3 ? kept[first] + line : line + kept[first]);
      }
      UseDirectory(name);
      WriteFile("SCENE.RAY", sample.input);
      const ProgramResult result = RunConverter({"scene", "out", c.option});
      EXPECT_EQ(FileBytes("OUT.TXT"), CrLf(joined));
      if (kept.size() % groupSize == 0) {
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.out, CrLf(ConvertedLines(kept, static_cast<long long>(joined.size()))));
        EXPECT_EQ(Files(), (std::set<std::string>{"OUT.TXT", "SCENE.RAY"}));
      } else {
        EXPECT_EQ(result.exitStatus, 62);
        EXPECT_TRUE(MatchesPattern(
            result.out,
            FailedStream(FilteredLines(kept) + GroupedLines(kept), 62, "Input past end of file")));
        EXPECT_EQ(FileBytes("TEMP"), sample.kept);
      }
    }
  }
}

// A file cut in the middle of its last number (a transfer that stopped, a
// full disk): its last line has no line end, which the reader takes as the
// end of the line, so the last triangle is complete with its number cut
// short, and the run ends with status 0 and counts every triangle.
TEST_F(FractintFiles, AFileCutInItsLastNumberConvertsWithThatNumberCut) {
  for (const RawLayout layout : {RawLayout::kBrief, RawLayout::kColour}) {
    for (const RawLineEnd lineEnd : {RawLineEnd::kCrLf, RawLineEnd::kLf}) {
      const std::string name = NameOf(layout) + " " + NameOf(lineEnd);
      SCOPED_TRACE(name);
      const FractintSample sample = FractintFile(3, layout, lineEnd);
      Lines kept = CrLfLines(sample.kept);
      // The last vertex line, " x y z ", loses the blank and two digits of z.
      const std::string last = kept.back();
      kept.back() = last.substr(0, last.size() - 3);
      const std::string cut = sample.input.substr(0, sample.input.rfind(last) + kept.back().size());
      FractintSample expected{.input = cut, .kept = CrLf(kept), .output = sample.output};
      expected.output.erase(expected.output.rfind(last) + kept.back().size(), 3);
      ExpectConverted(name, expected, layout, 3);
    }
  }
}

}  // namespace
}  // namespace trijam::testing
