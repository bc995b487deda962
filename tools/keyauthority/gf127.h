#pragma once
// GF(2^127) = GF(2)[x] / (x^127 + x + 1), written independently of the
// library's field code so that the material the authority issues checks it.
#include <array>
#include <cstdint>
#include <string_view>

#include "tools/keyauthority/secret.h"

namespace orbal::keys {

struct Gf127 {
  std::uint64_t lo = 0;  // coefficients of x^0 .. x^63
  std::uint64_t hi = 0;  // coefficients of x^64 .. x^126; bit 63 (x^127) always clear

  friend bool operator==(const Gf127&, const Gf127&) = default;
  bool isZero() const { return lo == 0 && hi == 0; }
};

Gf127 gfAdd(Gf127 a, Gf127 b);
Gf127 gfMul(Gf127 a, Gf127 b);
// Inverse of a non-zero element (a^(2^127 - 2)); zero maps to zero.
Gf127 gfInverse(Gf127 a);
Gf127 gfDiv(Gf127 a, Gf127 b);

// Hexadecimal, most significant digit first. Parsing throws
// std::runtime_error for text that is not a field element.
Gf127 gfFromHex(std::string_view hex);
Secret gfToHex(Gf127 a);
// Four 32-bit words, least significant first: the library's layout.
std::array<std::uint32_t, 4> gfToWords(Gf127 a);

}  // namespace orbal::keys
