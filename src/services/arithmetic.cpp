#include "services/arithmetic.h"

#include <limits>

#include "services/error_code.h"

namespace trijam {
std::int64_t RoundedQuotient(std::int64_t numerator, std::int64_t denominator) {
  if (denominator == 0) RaiseError(numerator == 0 ? kOverflow : kDivisionByZero);
  if (numerator == std::numeric_limits<std::int64_t>::min() && denominator == -1) {
    RaiseError(kOverflow);
  }
  // Exact in integers: the quotient truncated toward zero, then moved one
  // step away from zero when the remainder is more than half the divisor, or
  // exactly half and the truncated quotient is odd.
  std::int64_t quotient = numerator / denominator;
  const std::uint64_t remainder = Magnitude(numerator % denominator);
  const std::uint64_t rest = Magnitude(denominator) - remainder;
  if (remainder > rest || (remainder == rest && quotient % 2 != 0)) {
    quotient += (numerator < 0) == (denominator < 0) ? 1 : -1;
  }
  return quotient;
}

}  // namespace trijam
