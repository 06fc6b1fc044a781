#include "services/arithmetic.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "services/error_code.h"

namespace trijam {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(DivideRoundedTest, RoundsToTheNearestAndHalvesToEven) {
  struct Case {
    std::int64_t numerator, denominator, quotient;
  };
  for (const Case& c : {
           Case{0, 4, 0},     Case{12, 4, 3},    Case{13, 4, 3},     Case{14, 4, 4},  // 3.5
           Case{15, 4, 4},    Case{10, 4, 2},    Case{2, 4, 0},      Case{6, 4, 2},   // 2.5, 0.5, 1.5
           Case{5, 3, 2},     Case{4, 3, 1},     Case{1, 3, 0},      Case{2, 3, 1},
           Case{-14, 4, -4},  Case{-10, 4, -2},  Case{14, -4, -4},   Case{-15, -4, 4},
           Case{kMax, 1, kMax}, Case{kMax, 2, kMax / 2 + 1}, Case{kMin, 2, kMin / 2},
           Case{kMin, kMin, 1}, Case{1, kMin, 0}, Case{kMax, kMin, -1},
       }) {
    EXPECT_EQ(DivideRounded(c.numerator, c.denominator), c.quotient)
        << c.numerator << " / " << c.denominator;
  }
}

TEST(DivideRoundedTest, FailuresRaiseOverflowOrDivisionByZero) {
  struct Case {
    std::int64_t numerator, denominator;
    ErrorCode raised;
  };
  for (const Case& c : {Case{0, 0, kOverflow}, Case{1, 0, kDivisionByZero},
                        Case{-5, 0, kDivisionByZero}, Case{kMin, -1, kOverflow}}) {
    ErrorCode raised = kNoError;
    try {
      DivideRounded(c.numerator, c.denominator);
    } catch (const RaisedError& error) {
      raised = error.code;
    }
    EXPECT_EQ(raised, c.raised) << c.numerator << " / " << c.denominator;
  }
}

}  // namespace
}  // namespace trijam
