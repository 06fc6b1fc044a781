// The arithmetic of the conversion that can fail: the triangle count's
// division (DivideRounded in service_calls.h marks its statement and calls
// it). A failure is raised as an ErrorCode like every other failure.
#pragma once

#include <cstdint>

namespace trijam {

/// The magnitude of `value` in unsigned arithmetic, so that the most
/// negative value has one too.
constexpr std::uint64_t Magnitude(std::int64_t value) {
  return value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

/// `numerator` / `denominator` rounded to the nearest whole number, a half
/// going to the even neighbour. Raises 6 (Overflow) for 0 / 0 and for a
/// quotient outside the 64-bit range, 11 (Division by zero) for any other
/// number divided by 0.
std::int64_t RoundedQuotient(std::int64_t numerator, std::int64_t denominator);

}  // namespace trijam
