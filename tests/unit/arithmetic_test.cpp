/*
 * Checks a rounded 64-bit signed division by running tables of operands through it, one table for
 * results and one for the errors raised. Each check prints its operands, so a failing row can be
 * told from the others.
 */
#include "services/arithmetic.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "services/error_code.h"
#include "support/raised_by.h"

namespace trijam {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// The row with kMax over 2 is a true half at the end of the range: kMax is odd and kMax / 2 is odd
// too, so the even neighbour is kMax / 2 + 1.
TEST(RoundedQuotientTest, RoundsToTheNearestAndHalvesToEven) {
  struct Case {
    std::int64_t numerator, denominator, quotient;
  };
  // Exact, below and above a half; exactly a half (0.5, 1.5, 2.5, 3.5) goes
  // to the even neighbour; signs; the ends of the range.
  const Case cases[] = {{0, 4, 0},           {12, 4, 3},      {13, 4, 3},
                        {15, 4, 4},          {5, 3, 2},       {4, 3, 1},
                        {1, 3, 0},           {2, 3, 1},       {2, 4, 0},
                        {6, 4, 2},           {10, 4, 2},      {14, 4, 4},
                        {-14, 4, -4},        {-10, 4, -2},    {14, -4, -4},
                        {-15, -4, 4},        {kMax, 1, kMax}, {kMax, 2, kMax / 2 + 1},
                        {kMin, 2, kMin / 2}, {kMin, kMin, 1}, {1, kMin, 0},
                        {kMax, kMin, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(RoundedQuotient(c.numerator, c.denominator), c.quotient)
        << c.numerator << " / " << c.denominator;
  }
}

TEST(RoundedQuotientTest, FailuresRaiseOverflowOrDivisionByZero) {
  struct Case {
    std::int64_t numerator, denominator;
    ErrorCode raised;
  };
  // Zero over zero counts as overflow, not as division by zero; kMin over -1 would be kMax + 1,
  // which does not fit.
  for (const Case& c : {Case{0, 0, kOverflow}, Case{1, 0, kDivisionByZero},
                        Case{-5, 0, kDivisionByZero}, Case{kMin, -1, kOverflow}}) {
    EXPECT_EQ(testing::RaisedBy([&] { RoundedQuotient(c.numerator, c.denominator); }), c.raised)
        << c.numerator << " / " << c.denominator;
  }
}

}  // namespace
}  // namespace trijam
