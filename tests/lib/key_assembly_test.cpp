#include "lib/src/key_assembly.h"

#include <gtest/gtest.h>

#include <array>

#include "lib/src/builtin_material.h"

namespace brume {
namespace {

// That real shares 2..5 all assemble the authority's key is shown by the
// loader tests, which go through real images.
std::array<std::uint8_t, 16> KeyBytes(const std::uint32_t key[4]) {
  std::array<std::uint8_t, 16> bytes{};
  for (int w = 0; w < 4; ++w) {
    for (int b = 0; b < 4; ++b) bytes[4 * w + b] = static_cast<std::uint8_t>(key[w] >> (24 - 8 * b));
  }
  return bytes;
}

TEST(AssembleKey, ShareNumbersWithoutAPairFail) {
  const std::uint32_t value[4] = {1, 2, 3, 4};
  for (std::int16_t number : {0, 1, 6, 7, 10, -1, -32768}) {
    std::uint32_t key[4] = {};
    EXPECT_FALSE(AssembleKey(number, value, key)) << number;
  }
}

TEST(AssembleKey, DifferentShareValuesGiveDifferentKeys) {
  const std::uint32_t a[4] = {1, 2, 3, 4};
  const std::uint32_t b[4] = {1, 2, 3, 5};
  std::uint32_t ka[4], kb[4];
  ASSERT_TRUE(AssembleKey(3, a, ka));
  ASSERT_TRUE(AssembleKey(3, b, kb));
  EXPECT_NE(KeyBytes(ka), KeyBytes(kb));
}

TEST(AssembleKey, CoefficientRowsAddUpToOne) {
  // Lagrange coefficients at zero of two points sum to 1 in characteristic 2.
  for (int row = 0; row < 10; ++row) {
    const auto& c = kBuiltinMaterial.coefficients[row];
    EXPECT_EQ(c[0][0] ^ c[1][0], 1u) << row;
    EXPECT_EQ(c[0][1] ^ c[1][1], 0u) << row;
    EXPECT_EQ(c[0][2] ^ c[1][2], 0u) << row;
    EXPECT_EQ(c[0][3] ^ c[1][3], 0u) << row;
  }
}

}  // namespace
}  // namespace brume
