#include "lib/src/gf127.h"

#include "lib/src/secure_state.h"

namespace brume {

void GfMultiply(const std::uint32_t x[4], const std::uint32_t y[4], std::uint32_t out[4]) {
  // The operands are shares of the key: the product and the shifted copy are
  // wiped before returning.
  std::uint32_t p[8] = {};
  std::uint32_t a[8] = {x[0], x[1], x[2], x[3], 0, 0, 0, 0};
  int highest = -1;
  for (int bit = 127; bit >= 0; --bit) {
    if ((y[bit / 32] >> (bit % 32)) & 1) {
      highest = bit;
      break;
    }
  }
  for (int bit = 0; bit <= highest; ++bit) {
    if ((y[bit / 32] >> (bit % 32)) & 1) {
      for (int w = 0; w < 8; ++w) p[w] ^= a[w];
    }
    for (int w = 7; w > 0; --w) a[w] = (a[w] << 1) | (a[w - 1] >> 31);
    a[0] <<= 1;
  }
  // high = bits 127..253 of p as a 127-bit value.
  std::uint32_t high[4];
  for (int w = 0; w < 4; ++w) high[w] = (p[w + 3] >> 31) | (p[w + 4] << 1);
  high[3] &= 0x7FFFFFFFu;
  std::uint32_t low[4] = {p[0], p[1], p[2], p[3] & 0x7FFFFFFFu};
  std::uint32_t shifted[4];
  shifted[0] = high[0] << 1;
  for (int w = 1; w < 4; ++w) shifted[w] = (high[w] << 1) | (high[w - 1] >> 31);
  shifted[3] &= 0x7FFFFFFFu;
  for (int w = 0; w < 4; ++w) out[w] = low[w] ^ high[w] ^ shifted[w];
  Wipe(p, sizeof p);
  Wipe(a, sizeof a);
  Wipe(high, sizeof high);
  Wipe(low, sizeof low);
  Wipe(shifted, sizeof shifted);
}

void GfAdd(const std::uint32_t x[4], const std::uint32_t y[4], std::uint32_t out[4]) {
  for (int w = 0; w < 4; ++w) out[w] = x[w] ^ y[w];
}

}  // namespace brume
