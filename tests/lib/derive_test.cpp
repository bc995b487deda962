/*
 * Checks the pieces of the linkage-number derivation. EncodeGroup cuts 5 bytes (40 bits) into 8
 * characters of 5 bits each, high bits first, and looks each one up in kBase32Alphabet. The
 * alphabet has 32 characters and leaves out I, L, O and V. DeriveLinkageNumber hashes the three
 * fields and a 16-byte key and writes exactly 16 such characters, and its expected values come
 * from a separate Python computation.
 */
#include "lib/src/derive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace brume {
namespace {

struct EncodingCase {
  std::uint8_t bytes[5];
  const char* expected;
};

TEST(EncodeGroup, CutsFiveBytesIntoEightCharacters) {
  // The third case puts index 1 in every slot: eight groups of 00001 are the bits 00001000
  // 01000010 00010000 10000100 00100001, which are the bytes 0x08 0x42 0x10 0x84 0x21. All-ones
  // bytes give index 31, the alphabet's last character.
  const EncodingCase cases[] = {
      {{0x00, 0x00, 0x00, 0x00, 0x00}, "00000000"},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "ZZZZZZZZ"},
      {{0x08, 0x42, 0x10, 0x84, 0x21}, "11111111"},
      // indices 0..7 in turn: every bit boundary of the cut
      {{0x00, 0x44, 0x32, 0x14, 0xC7}, "01234567"},
      // indices 18, 20, 22, 28 land right after the letters left out (I L O V)
      {{0x95, 0x2D, 0xC0, 0x4A, 0x9F}, "JMPW0JMZ"},
  };
  for (const EncodingCase& c : cases) {
    char out[8];
    EncodeGroup(c.bytes, kBase32Alphabet, out);
    EXPECT_EQ(std::string(out, 8), c.expected);
  }
}

TEST(EncodeGroup, EveryIndexInEveryPositionGivesTheAlphabetsCharacter) {
  for (int start = 0; start < 32; ++start) {
    std::uint64_t bits = 0;
    // Packs eight 5-bit indices into the low 40 bits, with the first index highest. For start 30
    // they are 30, 31, 0, 1, 2, 3, 4, 5, so the wrap past 31 is covered too.
    for (int j = 0; j < 8; ++j) bits = (bits << 5) | static_cast<std::uint64_t>((start + j) % 32);
    std::uint8_t bytes[5];
    // Byte i takes bits 39-8i down to 32-8i, so byte 0 holds the top eight bits of the group.
    for (int i = 0; i < 5; ++i) bytes[i] = static_cast<std::uint8_t>(bits >> (32 - 8 * i));
    char out[8];
    EncodeGroup(bytes, kBase32Alphabet, out);
    for (int j = 0; j < 8; ++j) EXPECT_EQ(out[j], kBase32Alphabet[(start + j) % 32]) << start << "+" << j;
  }
}

TEST(Alphabet, LeavesOutILOV) {
  EXPECT_EQ(std::strlen(kBase32Alphabet), 32u);
  EXPECT_EQ(std::strpbrk(kBase32Alphabet, "ILOV"), nullptr);
}

const std::uint8_t kKey[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

std::string Derive(const char* nir, const char* birth, const char* sex, const std::uint8_t* key) {
  char out[16];
  DeriveLinkageNumber(nir, birth, sex, key, kBase32Alphabet, out);
  return std::string(out, 16);
}

// Expected values from Python 3:
//   d = hashlib.sha1(nir + birth + sex + bytes(range(16))).digest()
//   n = int.from_bytes(d[:10], "big"); 16 characters of 5 bits, high first.
TEST(DeriveLinkageNumber, MatchesIndependentComputation) {
  EXPECT_EQ(Derive("1234567890123", "01011990", "1", kKey), "0PB7PKMMGAHHQZ5K");
  EXPECT_EQ(Derive("2990399123456", "19990312", "2", kKey), "CJK8PGH7MGMGEQF1");
  // Fields are hashed as given: blanks and lower case are not normalised.
  EXPECT_EQ(Derive("abc def      ", "        ", " ", kKey), "3ST0XZRNM68US2WX");
}

TEST(DeriveLinkageNumber, EveryMessageByteMatters) {
  // The three fields and the key lie back to back, 13 + 8 + 1 + 16 = 38 bytes, so the field
  // pointers below are offsets 0, 13 and 21, and the key starts at 22.
  char message[38];
  std::memcpy(message, "1234567890123010119901", 22);
  std::memcpy(message + 22, kKey, 16);
  auto run = [&] {
    return Derive(message, message + 13, message + 21, reinterpret_cast<const std::uint8_t*>(message + 22));
  };
  const std::string base = run();
  EXPECT_EQ(run(), base);
  for (int i = 0; i < 38; ++i) {
    message[i] ^= 0x20;
    EXPECT_NE(run(), base) << "byte " << i;
    message[i] ^= 0x20;
  }
}

TEST(DeriveLinkageNumber, WritesSixteenCharactersOnly) {
  char out[18];
  std::memset(out, '#', sizeof out);
  DeriveLinkageNumber("1234567890123", "01011990", "1", kKey, kBase32Alphabet, out);
  EXPECT_EQ(std::string(out, 16), "0PB7PKMMGAHHQZ5K");
  EXPECT_EQ(out[16], '#');
  EXPECT_EQ(out[17], '#');
}

}  // namespace
}  // namespace brume
