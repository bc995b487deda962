/*
 * Checks the arithmetic on 127-bit field elements: products are reduced with x^127 = x + 1, the
 * usual field laws hold over a small set of samples, division by zero throws, and hex and 32-bit
 * word conversions place bits where expected.
 */
#include "tools/keyauthority/gf127.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace orbal::keys {
namespace {

// Builds the element x^k as a single set bit: k from 0 to 63 lands in lo, and 64 to 126 in hi; for
// example, k = 70 sets bit 6 of hi.
Gf127 xPower(int k) {
  Gf127 g;
  if (k < 64)
    g.lo = std::uint64_t(1) << k;
  else
    g.hi = std::uint64_t(1) << (k - 64);
  return g;
}

// The samples are 1, x, a mixed value, the element with all 127 bits set, and x^126, which is bit
// 62 of hi and the highest bit allowed.
const Gf127 kSamples[] = {
    {1, 0},
    {2, 0},
    {0x0123456789ABCDEFull, 0x7EDCBA9876543210ull},
    {0xFFFFFFFFFFFFFFFFull, 0x7FFFFFFFFFFFFFFFull},
    {0, 0x4000000000000000ull},
};

TEST(Gf127, ReductionUsesXToThe127EqualsXPlusOne) {
  // x^64 · x^63 = x^127, which reduces to x + 1, so lo is 0b11 = 3.
  EXPECT_EQ(gfMul(xPower(64), xPower(63)), (Gf127{3, 0}));
  EXPECT_EQ(gfMul(xPower(126), xPower(1)), (Gf127{3, 0}));
  // x^252 = x^125 . x^127 = x^125 . (x + 1) = x^126 + x^125.
  EXPECT_EQ(gfMul(xPower(126), xPower(126)), gfAdd(xPower(126), xPower(125)));
}

TEST(Gf127, FieldLaws) {
  for (const Gf127& a : kSamples) {
    EXPECT_EQ(gfMul(Gf127{1, 0}, a), a);
    EXPECT_EQ(gfMul(a, Gf127{}), Gf127{});
    EXPECT_EQ(gfMul(a, gfInverse(a)), (Gf127{1, 0}));
    for (const Gf127& b : kSamples) {
      Gf127 ab = gfMul(a, b);
      EXPECT_EQ(ab, gfMul(b, a));
      // A reduced product never has bit 127 set.
      EXPECT_EQ(ab.hi >> 63, 0u);
      EXPECT_EQ(gfDiv(ab, b), a);
      for (const Gf127& c : kSamples) EXPECT_EQ(gfMul(a, gfAdd(b, c)), gfAdd(ab, gfMul(a, c)));
    }
  }
  EXPECT_THROW(gfDiv(Gf127{1, 0}, Gf127{}), std::runtime_error);
}

TEST(Gf127, HexAndWords) {
  Gf127 g = gfFromHex("7edcba98765432100123456789abcdef");
  EXPECT_EQ(g, (Gf127{0x0123456789ABCDEFull, 0x7EDCBA9876543210ull}));
  EXPECT_EQ(gfToHex(g), "7EDCBA98765432100123456789ABCDEF");
  // Hex output drops leading zeros, so the value 5 prints as one digit.
  EXPECT_EQ(gfToHex(Gf127{5, 0}), "5");
  auto w = gfToWords(g);
  // Words run from least significant: w[0] is the low half of lo, and w[3] is the high half of hi.
  EXPECT_EQ(w[0], 0x89ABCDEFu);
  EXPECT_EQ(w[3], 0x7EDCBA98u);
  // The top digit 8 sets bit 127, which lies outside the field, so parsing throws.
  EXPECT_THROW(gfFromHex("80000000000000000000000000000000"), std::runtime_error);
}

}  // namespace
}  // namespace orbal::keys
