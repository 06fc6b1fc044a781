#include "services/byte_scan.h"

#include <gtest/gtest.h>

#include <string>

namespace trijam {
namespace {

// Places of the first byte below 0x20 on both sides of the 8- and 16-byte
// steps of the scan, among bytes that are not control bytes (0x20, 0x7F and
// high bytes, whose sign bit must not count).
TEST(FirstControlByteTest, FindsTheFirstByteBelow0x20WhereverItLies) {
  const std::string plain =
      "\x20\x7f\x80\xff"
      "abcdefghijklmnopqrstuvwxyz0123456789";
  const struct {
    std::size_t place;
    char control;
  } cases[] = {{0, '\x00'}, {1, '\r'},  {7, '\n'},    {8, '\x1f'},  {15, '\x1a'}, {16, '\x00'},
               {17, '\t'},  {23, '\r'}, {24, '\x01'}, {31, '\x1f'}, {32, '\r'},   {39, '\x1a'}};
  for (const auto& c : cases) {
    std::string text = plain;
    text[c.place] = c.control;
    text += '\0';  // a later control byte must not be found instead
    const auto* begin = reinterpret_cast<const std::uint8_t*>(text.data());
    EXPECT_EQ(FirstControlByte(begin, begin + text.size()) - begin, std::ptrdiff_t(c.place))
        << "control byte at " << c.place;
  }
  for (std::size_t length = 0; length <= plain.size(); ++length) {
    const auto* begin = reinterpret_cast<const std::uint8_t*>(plain.data());
    EXPECT_EQ(FirstControlByte(begin, begin + length), begin + length) << "length " << length;
  }
}

}  // namespace
}  // namespace trijam
