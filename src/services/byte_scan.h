// Bulk byte work, the system's only SIMD code: scanning text for control
// bytes (those below 0x20) many bytes at a time, and storing a run of bytes
// into byte pairs (a console cell's code and colour). Every byte that the
// line reader, the console or the stream treats specially lies below 0x20,
// so the runs between such bytes can be passed over in bulk and only the
// control bytes looked at one by one.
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

/// Stores `count` bytes of `bytes` into `pairs` as (byte, `second`) pairs:
/// pairs[2k] = bytes[k], pairs[2k + 1] = `second`; eight or sixteen at a time.
inline void StorePairs(std::uint8_t* pairs, const std::uint8_t* bytes, std::size_t count,
                       std::uint8_t second) {
  std::size_t k = 0;
#if defined(__SSE2__)
  const __m128i seconds = _mm_set1_epi8(char(second));
  for (; k + 16 <= count; k += 16) {
    const __m128i codes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pairs + 2 * k), _mm_unpacklo_epi8(codes, seconds));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pairs + 2 * k + 16),
                     _mm_unpackhi_epi8(codes, seconds));
  }
  if (k + 8 <= count) {
    const __m128i codes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pairs + 2 * k), _mm_unpacklo_epi8(codes, seconds));
    k += 8;
  }
#endif
  for (; k < count; ++k) {
    pairs[2 * k] = bytes[k];
    pairs[2 * k + 1] = second;
  }
}

}  // namespace trijam
