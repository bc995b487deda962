#pragma once
// CRC-16/ARC by carry-less multiplication, for x86 processors that have it,
// over blocks already held in 16-byte registers. Leading zero bytes leave
// this CRC unchanged (initial value 0), so a block is right-aligned in a
// whole number of registers with zeros in front.
//
// The polynomials are bit-reflected, as the CRC is: bytes loaded
// little-endian put the block's first bit, its highest power, in bit 0. A
// 64-bit lane holds x^(63-i) in bit i, and the product of two such lanes
// comes out as a 128-bit value multiplied once more by x; every constant is
// taken one power lower to make up for it.
//
// Callers check CarryLessAvailable() (CRC16.h: Crc16CarryLessAvailable) and
// are themselves compiled for the "pclmul" target, so that these inline.
// A build with ORBAL_ENGINE_PLAIN_RULES takes the table alone.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(ORBAL_ENGINE_PLAIN_RULES)
#define ORBAL_CRC16_CARRY_LESS 1

#include <emmintrin.h>
#include <wmmintrin.h>

#include <cstddef>
#include <cstdint>

namespace orbal::crc16_carry_less {

inline constexpr std::uint64_t kPoly = 0x18005;  // x^16 + x^15 + x^2 + 1

constexpr std::uint64_t XPowerModPoly(int e) {
  std::uint64_t r = 1;
  for (int i = 0; i < e; ++i) {
    r <<= 1;
    if (r & 0x10000) r ^= kPoly;
  }
  return r;
}

// A polynomial of degree below 64 as a reflected lane.
constexpr std::uint64_t Lane(std::uint64_t poly) {
  std::uint64_t lane = 0;
  for (int d = 0; d < 64; ++d)
    if (poly >> d & 1) lane |= std::uint64_t{1} << (63 - d);
  return lane;
}

// floor(x^80 / P) less its x^64 term, for the Barrett reduction of an
// 80-bit remainder.
constexpr std::uint64_t BarrettLow() {
  unsigned __int128 dividend = static_cast<unsigned __int128>(1) << 80;
  unsigned __int128 quotient = 0;
  for (int i = 80; i >= 16; --i)
    if (dividend >> i & 1) {
      quotient |= static_cast<unsigned __int128>(1) << (i - 16);
      dividend ^= static_cast<unsigned __int128>(kPoly) << (i - 16);
    }
  return static_cast<std::uint64_t>(quotient);
}

// A register followed by `distance` more registers is worth its high half
// times x^(64 + 128 distance) and its low half times x^(128 distance).
template <int distance>
__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i chunk) {
  static_assert(distance >= 1);
  constexpr std::uint64_t high = Lane(XPowerModPoly(64 + 128 * distance - 1));
  constexpr std::uint64_t low = Lane(XPowerModPoly(128 * distance - 1));
  const __m128i k = _mm_set_epi64x(static_cast<long long>(low), static_cast<long long>(high));
  return _mm_xor_si128(_mm_clmulepi64_si128(chunk, k, 0x00), _mm_clmulepi64_si128(chunk, k, 0x11));
}

// The CRC of the block whose last 16 bytes fold down to `r`.
__attribute__((target("pclmul,sse2"))) inline std::uint16_t Reduce(__m128i r) {
  constexpr std::uint64_t kFinalHigh = Lane(XPowerModPoly(79));
  constexpr std::uint64_t kBarrett = Lane(BarrettLow());
  constexpr std::uint64_t kPolyLow = Lane(kPoly & 0xFFFF);
  // r times x^16: its high powers through x^80 mod P, its low ones shifted
  // by two bytes; 80 bits are left.
  const __m128i final = _mm_set_epi64x(static_cast<long long>(kPolyLow), static_cast<long long>(kFinalHigh));
  const __m128i t = _mm_xor_si128(_mm_clmulepi64_si128(r, final, 0x00), _mm_slli_si128(_mm_srli_si128(r, 8), 6));
  // Barrett: the quotient by P of those 80 bits, then the remainder's 16
  // bits as the quotient times P's low terms.
  const __m128i above = _mm_srli_si128(t, 6);
  const __m128i barrett = _mm_set_epi64x(0, static_cast<long long>(kBarrett));
  const __m128i quotient = _mm_xor_si128(above, _mm_slli_epi64(_mm_clmulepi64_si128(above, barrett, 0x00), 1));
  const __m128i product = _mm_clmulepi64_si128(quotient, final, 0x10);
  const __m128i rest = _mm_xor_si128(t, _mm_slli_epi64(product, 1));
  return static_cast<std::uint16_t>(static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(rest, rest))) >>
                                    48);
}

// The CRC of a block of three registers, all folded at once.
__attribute__((target("pclmul,sse2"))) inline std::uint16_t Crc(__m128i c0, __m128i c1, __m128i c2) {
  return Reduce(_mm_xor_si128(_mm_xor_si128(Fold<2>(c0), Fold<1>(c1)), c2));
}

__attribute__((target("pclmul,sse2"))) inline std::uint16_t Crc(__m128i c0, __m128i c1, __m128i c2, __m128i c3) {
  return Reduce(_mm_xor_si128(_mm_xor_si128(Fold<3>(c0), Fold<2>(c1)), _mm_xor_si128(Fold<1>(c2), c3)));
}

}  // namespace orbal::crc16_carry_less

#endif
