#pragma once
// A part of a request of 33 to 48 bytes in three 16-byte registers, the last
// one ending at the part's end, and masks with one bit per byte of the part
// (bit i for byte i). For the fast paths only.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

namespace orbal::fast {

template <int length>
struct PartRegisters {
  static_assert(length > 32 && length <= 48);
  static constexpr int kLastLoad = length - 16;

  explicit PartRegisters(const char* p)
      : v{_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + kLastLoad))} {}

  // `test` turns a register into 0xFF or 0 per byte.
  template <class Test>
  std::uint64_t Mask(Test test) const {
    const std::uint64_t m0 = static_cast<unsigned>(_mm_movemask_epi8(test(v[0])));
    const std::uint64_t m1 = static_cast<unsigned>(_mm_movemask_epi8(test(v[1])));
    const std::uint64_t m2 = static_cast<unsigned>(_mm_movemask_epi8(test(v[2])));
    return m0 | m1 << 16 | (m2 >> (32 - kLastLoad)) << 32;
  }

  __m128i v[3];
};

// Byte tests by unsigned compares: a digit is a byte whose distance above
// '0' is at most 9; trimming keeps a byte of at least 33.
inline __m128i DigitLanes(__m128i v) {
  const __m128i offset = _mm_sub_epi8(v, _mm_set1_epi8('0'));
  return _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(9)), offset);
}
inline __m128i KeptLanes(__m128i v) { return _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(33)), v); }

// Bits [from, to) of a mask.
constexpr std::uint64_t Bits(std::size_t from, std::size_t to) {
  return ((std::uint64_t{1} << (to - from)) - 1) << from;
}
constexpr bool All(std::uint64_t mask, std::uint64_t bits) { return (mask & bits) == bits; }

}  // namespace orbal::fast
