#include "tools/keyauthority/gf127.h"

#include <cstdio>
#include <stdexcept>

#include "tools/keyauthority/authority.h"

namespace orbal::keys {

Gf127 gfAdd(Gf127 a, Gf127 b) { return {a.lo ^ b.lo, a.hi ^ b.hi}; }

Gf127 gfMul(Gf127 a, Gf127 b) {
  // Carry-less product into 256 bits, then reduce bit by bit from the top:
  // x^k = x^(k-127) * (x + 1) for k >= 127.
  std::uint64_t p[4] = {0, 0, 0, 0};
  std::uint64_t s[4] = {a.lo, a.hi, 0, 0};
  for (int bit = 0; bit < 127; ++bit) {
    std::uint64_t word = bit < 64 ? b.lo : b.hi;
    if ((word >> (bit % 64)) & 1)
      for (int i = 0; i < 4; ++i) p[i] ^= s[i];
    s[3] = (s[3] << 1) | (s[2] >> 63);
    s[2] = (s[2] << 1) | (s[1] >> 63);
    s[1] = (s[1] << 1) | (s[0] >> 63);
    s[0] <<= 1;
  }
  auto flip = [&](int k) { p[k / 64] ^= std::uint64_t(1) << (k % 64); };
  for (int k = 255; k >= 127; --k) {
    if ((p[k / 64] >> (k % 64)) & 1) {
      flip(k);
      flip(k - 127);
      flip(k - 126);
    }
  }
  return {p[0], p[1]};
}

Gf127 gfInverse(Gf127 a) {
  // 2^127 - 2 is 126 ones followed by a zero, most significant first.
  Gf127 result{1, 0};
  for (int i = 0; i < 126; ++i) result = gfMul(gfMul(result, result), a);
  return gfMul(result, result);
}

Gf127 gfDiv(Gf127 a, Gf127 b) {
  if (b.isZero()) throw std::runtime_error("division by zero in GF(2^127)");
  return gfMul(a, gfInverse(b));
}

// Shares and the secret pass through the scratch buffers of both.
Gf127 gfFromHex(std::string_view hex) {
  std::uint32_t w[4];
  hexToWords32(hex, w, 4, "field element");
  Gf127 g{std::uint64_t(w[0]) | std::uint64_t(w[1]) << 32, std::uint64_t(w[2]) | std::uint64_t(w[3]) << 32};
  wipe(w, sizeof w);
  if (g.hi >> 63) throw std::runtime_error("field element has bit 127 set");
  return g;
}

Secret gfToHex(Gf127 a) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%016llX%016llX", static_cast<unsigned long long>(a.hi),
                static_cast<unsigned long long>(a.lo));
  Secret hex = canonicalHex(buf);
  wipe(buf, sizeof buf);
  return hex;
}

std::array<std::uint32_t, 4> gfToWords(Gf127 a) {
  return {std::uint32_t(a.lo), std::uint32_t(a.lo >> 32), std::uint32_t(a.hi), std::uint32_t(a.hi >> 32)};
}

}  // namespace orbal::keys
