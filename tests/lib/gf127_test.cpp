/*
 * Checks multiplication and addition in the field of binary polynomials of degree below 127,
 * reduced by x^127 = x + 1. Elements are held as four 32-bit words with word 0 lowest. Products
 * are compared with a bit-by-bit reference, with each other in both orders, and with a known
 * identity.
 */
#include "lib/src/gf127.h"

#include <gtest/gtest.h>

#include <array>
#include <random>

namespace brume {
namespace {

using Element = std::array<std::uint32_t, 4>;
using U128 = unsigned __int128;

U128 ToU128(const Element& e) {
  U128 v = 0;
  // Word 3 goes in first and so ends highest, matching the element's word order.
  for (int w = 3; w >= 0; --w) v = (v << 32) | e[w];
  return v;
}

Element FromU128(U128 v) {
  return {static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(v >> 32), static_cast<std::uint32_t>(v >> 64),
          static_cast<std::uint32_t>(v >> 96)};
}

// Reference product by Horner's rule, reducing at every step (x^127 = x + 1):
// a different route from the library's multiply-then-fold.
U128 ReferenceMultiply(U128 x, U128 y) {
  const U128 top = static_cast<U128>(1) << 127;
  U128 r = 0;
  for (int bit = 126; bit >= 0; --bit) {
    r <<= 1;
    // After each doubling, a carry into bit 127 is cleared and replaced by x + 1, which is the
    // value 3.
    if (r & top) r = (r & ~top) ^ 3;
    if ((y >> bit) & 1) r ^= x;
  }
  return r;
}

Element Multiply(const Element& x, const Element& y) {
  Element out{};
  GfMultiply(x.data(), y.data(), out.data());
  return out;
}

Element Random(std::mt19937& rng) {
  Element e{static_cast<std::uint32_t>(rng()), static_cast<std::uint32_t>(rng()), static_cast<std::uint32_t>(rng()),
            static_cast<std::uint32_t>(rng())};
  // Clearing bit 31 of word 3 keeps the operand below degree 127, so it is already reduced.
  e[3] &= 0x7FFFFFFFu;
  return e;
}

TEST(Gf127, OneIsNeutral) {
  std::mt19937 rng(3);
  const Element one{1, 0, 0, 0};
  for (int i = 0; i < 20; ++i) {
    const Element y = Random(rng);
    EXPECT_EQ(Multiply(one, y), y);
    EXPECT_EQ(Multiply(y, one), y);
  }
}

TEST(Gf127, XToThe64TimesXToThe63IsXPlusOne) {
  // x^64 is bit 0 of word 2 and x^63 is bit 31 of word 1. Their product x^127 must reduce to x +
  // 1.
  const Element x64{0, 0, 1, 0};
  const Element x63{0, 0x80000000u, 0, 0};
  const Element xPlusOne{3, 0, 0, 0};
  EXPECT_EQ(Multiply(x64, x63), xPlusOne);
  EXPECT_EQ(Multiply(x63, x64), xPlusOne);
}

TEST(Gf127, RandomProductsCommuteAndMatchReference) {
  std::mt19937 rng(5);
  for (int i = 0; i < 500; ++i) {
    const Element x = Random(rng), y = Random(rng);
    const Element xy = Multiply(x, y);
    EXPECT_EQ(xy, Multiply(y, x));
    EXPECT_EQ(ToU128(xy), ReferenceMultiply(ToU128(x), ToU128(y)));
    EXPECT_EQ(xy[3] & 0x80000000u, 0u);
  }
}

TEST(Gf127, HighestDegreeOperandsReduceFully) {
  // With all 127 bits set, the product reaches the widest degree, 252.
  const Element all = FromU128((static_cast<U128>(1) << 127) - 1);
  EXPECT_EQ(ToU128(Multiply(all, all)), ReferenceMultiply(ToU128(all), ToU128(all)));
}

TEST(Gf127, AddIsXor) {
  const Element x{0xF0F0F0F0u, 1, 2, 0x7FFFFFFFu};
  const Element y{0x0FF00FF0u, 1, 3, 0x00000001u};
  Element out{};
  GfAdd(x.data(), y.data(), out.data());
  EXPECT_EQ(out, (Element{0xFF00FF00u, 0, 1, 0x7FFFFFFEu}));
}

}  // namespace
}  // namespace brume
