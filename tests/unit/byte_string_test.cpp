/*
 * Checks the order, the one-based positions and the length limit of ByteString, whose operations
 * raise an error code instead of giving a result that is too long.
 */
#include "services/byte_string.h"

#include <gtest/gtest.h>

#include <string>

#include "services/error_code.h"
#include "support/raised_by.h"

namespace trijam {
namespace {

using testing::RaisedBy;

TEST(ByteStringTest, ComparesBytewiseAsUnsignedThenByLength) {
  EXPECT_EQ(ByteString("abc"), ByteString("abc"));
  EXPECT_NE(ByteString("abc"), ByteString("ABC"));
  EXPECT_NE(ByteString(""), ByteString(" "));
  EXPECT_LT(ByteString("ab"), ByteString("abc"));
  EXPECT_LT(ByteString("a"), ByteString("\x80"));  // unsigned: 0x80 is above 'a'
  EXPECT_GT(ByteString("b"), ByteString("abc"));
}

TEST(ByteStringTest, PositionsAreOneBased) {
  const ByteString text("{x");
  EXPECT_EQ(text.At(1), '{');
  EXPECT_EQ(text.At(2), 'x');
  EXPECT_EQ(ByteString("a.b.").Find('.'), 2u);
  // Since positions start at 1, 0 is free to mean that the byte was not found.
  EXPECT_EQ(ByteString("ab").Find('.'), 0u);
}

TEST(ByteStringTest, ResultsLongerThan32767BytesRaise5) {
  const std::string longest(ByteString::kMaxLength, 'x');
  ByteString text(longest);
  EXPECT_EQ(text.Length(), 32767u);
  EXPECT_EQ(RaisedBy([&] { text.Append(std::uint8_t{'y'}); }), kIllegalFunctionCall);
  EXPECT_EQ(text.Length(), 32767u);  // unchanged by the failed append
  EXPECT_EQ(RaisedBy([&] { ByteString(longest + "y"); }), kIllegalFunctionCall);
  // Each operand is within the limit by itself; 32766 and 2 bytes make 32768, one too many, so the
  // sum itself must be checked.
  EXPECT_EQ(RaisedBy([&] { (void)(ByteString(longest.substr(1)) + ByteString("ab")); }),
            kIllegalFunctionCall);
}

}  // namespace
}  // namespace trijam
