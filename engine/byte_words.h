#pragma once
// Fixed-width fields read eight bytes at a time. Every helper is exact per
// byte: no sum ever carries out of its byte, so the mask of one byte never
// depends on its neighbours.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace orbal::words {

inline constexpr std::uint64_t kOnes = 0x0101010101010101ull;
inline constexpr std::uint64_t kHigh = 0x8080808080808080ull;

// Byte i of p in bits 8i..8i+7, whatever the machine's byte order.
template <std::size_t N>
std::uint64_t Load(const char* p) {
  static_assert(N <= 8);
  std::uint64_t v = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&v, p, N);
  } else {
    for (std::size_t i = 0; i < N; ++i) v |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
  }
  return v;
}

template <std::size_t N>
void Store(std::uint64_t v, char* p) {
  static_assert(N <= 8);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &v, N);
  } else {
    for (std::size_t i = 0; i < N; ++i) p[i] = static_cast<char>(v >> (8 * i));
  }
}

// 0x80 in every byte of y that is zero.
constexpr std::uint64_t ZeroBytes(std::uint64_t y) { return ~(((y & ~kHigh) + ~kHigh) | y) & kHigh; }

// 0x80 in every byte that is a decimal digit: high nibble 3, and low nibble
// plus 6 still below 16.
constexpr std::uint64_t DigitBytes(std::uint64_t x) {
  return ZeroBytes(((x & (0xF0 * kOnes)) ^ (0x30 * kOnes)) | (((x & (0x0F * kOnes)) + 6 * kOnes) & (0x10 * kOnes)));
}

// 0x80 in every byte above 32: the bytes that trimming keeps.
constexpr std::uint64_t KeptBytes(std::uint64_t x) { return (((x & ~kHigh) + (0x80 - 33) * kOnes) | x) & kHigh; }

// One bit per byte (bit i for byte i) from a mask of 0x80 bytes.
constexpr unsigned Gather(std::uint64_t m) { return static_cast<unsigned>(((m >> 7) * 0x0102040810204080ull) >> 56); }

// The mask of 0x80 bytes for bytes [from, to) of a word.
constexpr std::uint64_t HighBytes(int from, int to) {
  std::uint64_t m = 0;
  for (int i = from; i < to; ++i) m |= std::uint64_t{0x80} << (8 * i);
  return m;
}

}  // namespace orbal::words
