#pragma once
// GF(2^127) = GF(2)[x] / (x^127 + x + 1). An element is four 32-bit words,
// least significant first; bit k is the coefficient of x^k and bit 127 is
// clear in a valid element.
#include <cstdint>

namespace brume {

void GfMultiply(const std::uint32_t x[4], const std::uint32_t y[4], std::uint32_t out[4]);
void GfAdd(const std::uint32_t x[4], const std::uint32_t y[4], std::uint32_t out[4]);

}  // namespace brume
