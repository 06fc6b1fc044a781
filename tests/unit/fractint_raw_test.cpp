// The test kit's files laid out as Fractint writes them (support/
// fractint_raw.h, support/triangle_sample.h): the number format, the
// layouts, the line ends and the conversion they stand for.
#include "support/fractint_raw.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/crlf.h"
#include "support/triangle_sample.h"

namespace trijam::testing {
namespace {

// RawNumberLine takes integers in ten-thousandths. The values include fractions below one, such as
// -2500, whose minus sign must show although the whole part is zero.
TEST(FractintRawTest, NumbersArePrintedAsTheCFormatPrintsThem) {
  for (const std::int64_t number :
       {0LL, 1LL, -1LL, 5000LL, -2500LL, 9999LL, -10000LL, 123456LL, -987654321LL}) {
    char text[64];
    // The negation is done on the integer, so 0 gives 0.0 and not -0.0, which would print with a
    // minus sign.
    std::snprintf(text, sizeof text, "% #4.4f % #4.4f % #4.4f ", number / 10000.0,
                  -number / 10000.0, (number + 7) / 10000.0);
    EXPECT_EQ(RawNumberLine({number, -number, number + 7}), text) << number;
  }
  // A literal check that does not rest on snprintf: two blanks stand before 12.0000, one ending
  // the number before it and one in place of a sign.
  EXPECT_EQ(RawNumberLine({5000, -2500, 120000}), " 0.5000 -0.2500  12.0000 ");
}

// Three triangles, two to an image row, with LF ends: the header and its
// two empty lines, each triangle's lines and an empty line, an empty line
// after each row, the trailer.
TEST(FractintRawTest, TheFileIsLaidOutAsFractintWritesIt) {
  const std::string v0 = "-0.5000 -0.5000 -0.0250 ";
  const std::string v1 = "-0.3750 -0.4075 -0.0250 ";
  const std::string v2 = "-0.5000 -0.2725 -0.0125 ";
  const std::string v3 = "-0.3750 -0.1800 -0.0125 ";
  const std::string v4 = "-0.5000 -0.0450  0.0000 ";
  // The colour grows by the same step for each triangle: 0.0613, 0.0419 and 0.0211.
  const std::string c0 = " 0.0000  0.0000  0.5000 ";
  const std::string c1 = " 0.0613  0.0419  0.5211 ";
  const std::string c2 = " 0.1226  0.0838  0.5422 ";
  const std::string header = "{ Created by FRACTINT Ver. 18.21 }";
  const FractintSample brief =
      FractintFile(3, RawLayout::kBrief, RawLineEnd::kLf, RawTrailer::kBrace, 2);
  std::string expected;
  // The second triangle fills its row and is followed by two empty lines. The third stands alone
  // in its row, and three empty lines separate it from the trailer.
  for (const std::string& line : {header,
                                  std::string(),
                                  std::string(),
                                  v0,
                                  v1,
                                  v2,
                                  std::string(),
                                  v1,
                                  v3,
                                  v2,
                                  std::string(),
                                  std::string(),
                                  v2,
                                  v3,
                                  v4,
                                  std::string(),
                                  std::string(),
                                  std::string(),
                                  std::string("{ No. Of Triangles = 3 }"),
                                  std::string(),
                                  std::string()}) {
    expected += line + "\n";
  }
  EXPECT_EQ(brief.input, expected);
  // The kept lines are the input without header, trailer and empty lines, and they end with CR LF
  // although this input has LF ends.
  EXPECT_EQ(brief.kept, CrLf({v0, v1, v2, v1, v3, v2, v2, v3, v4}));
  // Each number line ends with a blank, so joining three of them needs no separator.
  EXPECT_EQ(brief.output, CrLf({v0 + v1 + v2, v1 + v3 + v2, v2 + v3 + v4}));

  const FractintSample colour =
      FractintFile(3, RawLayout::kColour, RawLineEnd::kCrLf, RawTrailer::kBraceAndCommentEnd, 2);
  EXPECT_EQ(colour.input,
            CrLf({header, "", "", c0, v0, v1, v2, "", c1, v1, v3,
                  v2,     "", "", c2, v2, v3, v4, "", "", "", "{ No. Of Triangles = 3 }*/",
                  "",     ""}));
  EXPECT_EQ(colour.kept, CrLf({c0, v0, v1, v2, c1, v1, v3, v2, c2, v2, v3, v4}));
  // The colour line comes first in the input but last in the joined line.
  EXPECT_EQ(colour.output, CrLf({v0 + v1 + v2 + c0, v1 + v3 + v2 + c1, v2 + v3 + v4 + c2}));
}

// The line end changes nothing else.
TEST(FractintRawTest, TheLineEndsAreTheOnlyDifferenceBetweenTheBuilds) {
  for (const RawLayout layout : {RawLayout::kBrief, RawLayout::kColour}) {
    const FractintSample dos = FractintFile(1300, layout, RawLineEnd::kCrLf);
    const FractintSample lfOnly = FractintFile(1300, layout, RawLineEnd::kLf);
    std::string withoutCr = dos.input;
    // With every CR gone the two inputs must agree byte for byte, so a CR may stand nowhere but in
    // a line end.
    std::erase(withoutCr, '\r');
    EXPECT_EQ(lfOnly.input, withoutCr);
    EXPECT_EQ(lfOnly.kept, dos.kept);
    EXPECT_EQ(lfOnly.output, dos.output);
    // One joined line for each triangle, which also shows that the outputs found equal are not
    // empty.
    EXPECT_EQ(CrLfLines(dos.output).size(), 1300u);
  }
}

}  // namespace
}  // namespace trijam::testing
