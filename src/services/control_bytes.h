// Scanning text for control bytes (those below 0x20) many bytes at a time.
// Every byte that the line reader, the console or the stream treats
// specially lies below 0x20, so the runs between such bytes can be passed
// over in bulk and only the control bytes looked at one by one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace trijam {

/// The first byte below 0x20 in [begin, end), or `end` when there is none.
inline const std::uint8_t* FirstControlByte(const std::uint8_t* begin, const std::uint8_t* end) {
  const std::uint8_t* p = begin;
#if defined(__SSE2__)
  // Sixteen bytes at a time: a byte is at least 0x20 when max(byte, 0x20)
  // equals it.
  const __m128i least = _mm_set1_epi8(0x20);
  while (end - p >= 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned plain =
        unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(chunk, least), chunk)));
    if (plain != 0xFFFF) return p + __builtin_ctz(~plain);
    p += 16;
  }
#endif
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    // A byte below 0x20 sets its high bit in (word - 0x20...) while its own
    // high bit is clear; bytes above it cannot produce a false hit.
    if (((word - kOnes * 0x20) & ~word & kHighBits) != 0) break;
    p += 8;
  }
  while (p < end && *p >= 0x20) ++p;
  return p;
}

}  // namespace trijam
