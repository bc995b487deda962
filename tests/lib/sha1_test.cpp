/*
 * Checks both SHA-1 paths, the portable one and the one using the processor's SHA extensions,
 * against the standard's digests and against each other. Sha1ForcePortable picks the path for the
 * whole process, so the parameterised tests set it in SetUp and restore the default in TearDown.
 * Tests that need the extensions are skipped on processors without them.
 */
#include "lib/src/sha1.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace brume {
namespace {

std::string Hex(const std::uint8_t* bytes, std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    // High nibble first, in lower-case digits, as the expected digests are written.
    s += digits[bytes[i] >> 4];
    s += digits[bytes[i] & 15];
  }
  return s;
}

std::string DigestOf(const std::string& message) {
  std::uint8_t digest[20];
  Sha1(message.data(), message.size(), digest);
  return Hex(digest, 20);
}

struct Vector {
  std::string message;
  const char* digest;
};

// FIPS 180-1 appendices A and B, the empty message, and a message whose
// padding needs a second block.
std::vector<Vector> Vectors() {
  return {
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
}

class Sha1Path : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // Parameter true forces the portable path. False uses the extensions and is skipped where they
    // are missing.
    if (!GetParam() && !Sha1ShaNiAvailable()) GTEST_SKIP() << "processor without SHA extensions";
    Sha1ForcePortable(GetParam());
  }
  void TearDown() override { Sha1ForcePortable(false); }
};

TEST_P(Sha1Path, StandardVectors) {
  // When the portable path is not forced the extensions are in use, so Sha1UsingShaNi must be the
  // opposite of the parameter.
  EXPECT_EQ(Sha1UsingShaNi(), !GetParam());
  for (const Vector& v : Vectors()) EXPECT_EQ(DigestOf(v.message), v.digest) << v.message.size();
}

INSTANTIATE_TEST_SUITE_P(Paths, Sha1Path, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Portable" : "ShaExtensions"; });

TEST(Sha1Compress, BothPathsAgreeOnRandomBlocksAndStates) {
  if (!Sha1ShaNiAvailable()) GTEST_SKIP() << "processor without SHA extensions";
  std::mt19937 rng(42);
  for (int i = 0; i < 2000; ++i) {
    std::uint8_t block[64];
    for (auto& b : block) b = static_cast<std::uint8_t>(rng());
    std::uint32_t portable[5], extensions[5];
    // The chaining values are random rather than the initial ones, so the two compressors must
    // agree from any state.
    for (int w = 0; w < 5; ++w) portable[w] = extensions[w] = rng();
    Sha1CompressPortable(portable, block);
    Sha1CompressShaNi(extensions, block);
    ASSERT_EQ(0, std::memcmp(portable, extensions, sizeof portable)) << "block " << i;
  }
}

TEST(Sha1FirstBlock, BothPathsEqualCompressingFromTheInitialValues) {
  std::mt19937 rng(43);
  for (int i = 0; i < 500; ++i) {
    std::uint8_t block[64];
    for (auto& b : block) b = static_cast<std::uint8_t>(rng());
    std::uint32_t expected[5];
    Sha1Init(expected);
    Sha1CompressPortable(expected, block);
    std::uint32_t portable[5], extensions[5];
    Sha1FirstBlockPortable(block, portable);
    ASSERT_EQ(0, std::memcmp(portable, expected, sizeof expected));
    // The portable result is checked on every processor, the extension path only where it exists.
    if (!Sha1ShaNiAvailable()) continue;
    Sha1FirstBlockShaNi(block, extensions);
    ASSERT_EQ(0, std::memcmp(extensions, expected, sizeof expected)) << "block " << i;
  }
}

}  // namespace
}  // namespace brume
