// RawFileWriter: triangle files laid out exactly as Fractint writes its RAW
// output, for the tests and the benchmark's generator (which includes this
// header alone, so it needs nothing but the standard library).
//
// The layout: a header line "{ Created by FRACTINT Ver. 18.21 }" and two
// empty lines; for each triangle, in the colour layout a line of its three
// colour numbers, then its three vertex lines, then an empty line; an empty
// line at the end of each image row but the first (the first row makes no
// triangles); at the end an empty line, "{ No. Of Triangles = N }" (later
// releases close it with "*/" after the brace) and two empty lines. Every
// number is printed as C's "% #4.4f " prints it: a blank or "-", the digits
// with four decimals, then one blank, so a line of numbers ends in a blank.
// Every line ends with CR LF, as the DOS build writes it, or with LF alone,
// as the Linux build does.
#pragma once

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace trijam::testing {

/// Brief: three vertex lines a triangle; colour: a colour line before them.
enum class RawLayout { kBrief, kColour };
/// The line end of every line of the file.
enum class RawLineEnd { kCrLf, kLf };
/// How the closing count comment ends: "}" (release 18.21) or "}*/".
enum class RawTrailer { kBrace, kBraceAndCommentEnd };

/// Three numbers, each a whole count of ten-thousandths.
using RawNumbers = std::array<std::int64_t, 3>;

/// The text of a line of three numbers as Fractint prints it, each with
/// "% #4.4f ": " 0.5000 -0.2500 12.0000 " for {5000, -2500, 120000}. Made
/// from the whole numbers (the same text as the C format gives for the
/// numbers' values, and fast enough for files of a million numbers).
inline std::string RawNumberLine(const RawNumbers& tenThousandths) {
  std::string line;
  for (const std::int64_t number : tenThousandths) {
    const std::uint64_t magnitude =
        number < 0 ? 0 - static_cast<std::uint64_t>(number) : static_cast<std::uint64_t>(number);
    char digits[24];
    const char* const end = std::to_chars(digits, digits + sizeof digits, magnitude / 10000).ptr;
    const std::uint64_t decimals = magnitude % 10000;
    line += number < 0 ? '-' : ' ';
    line.append(digits, static_cast<std::size_t>(end - digits));
    line += '.';
    line += static_cast<char>('0' + decimals / 1000);
    line += static_cast<char>('0' + decimals / 100 % 10);
    line += static_cast<char>('0' + decimals / 10 % 10);
    line += static_cast<char>('0' + decimals % 10);
    line += ' ';
  }
  return line;
}

/// Appends the lines of a RAW file to a string, each with the chosen line
/// end. The caller makes the calls in the order of the layout: Header, the
/// triangles with EndRow after each image row, Trailer.
class RawFileWriter {
 public:
  /// Appends to `bytes`, which must outlive the writer.
  RawFileWriter(std::string& bytes, RawLayout layout, RawLineEnd lineEnd)
      : bytes_(bytes), layout_(layout), lineEnd_(lineEnd == RawLineEnd::kLf ? "\n" : "\r\n") {}

  /// The header line and the two empty lines after it.
  void Header() {
    Line("{ Created by FRACTINT Ver. 18.21 }");
    Line("");
    Line("");
  }
  /// One triangle: in the colour layout the `colour` line, then the three
  /// `vertices` lines, then an empty line (lines as RawNumberLine gives).
  void Triangle(std::string_view colour, const std::array<std::string, 3>& vertices) {
    if (layout_ == RawLayout::kColour) Line(colour);
    for (const std::string& vertex : vertices) Line(vertex);
    Line("");
  }
  /// The empty line that ends an image row.
  void EndRow() { Line(""); }
  /// The end of the file: an empty line, the count comment for `triangles`,
  /// two empty lines.
  void Trailer(long long triangles, RawTrailer form) {
    Line("");
    Line("{ No. Of Triangles = " + std::to_string(triangles) +
         (form == RawTrailer::kBrace ? " }" : " }*/"));
    Line("");
    Line("");
  }

 private:
  void Line(std::string_view text) {
    bytes_ += text;
    bytes_ += lineEnd_;
  }

  std::string& bytes_;
  RawLayout layout_;
  std::string_view lineEnd_;
};

}  // namespace trijam::testing
