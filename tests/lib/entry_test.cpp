/*
 * Drives the exported ANODRUV_1 entry through its operation characters. "0" loads the image from
 * drive A, "1" writes a 17-character number, "2" wipes the loaded state, and any other character
 * only resets the code. Every test starts and ends with a wipe. Teardown also demands that the
 * work pool top is back at zero and every pool word reads zero, so no test leaves pool use or key
 * material behind. Internal state is read directly through gSecure, Loader and the pool functions.
 */
#include "lib/include/brume1.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lib/src/loader.h"
#include "lib/src/secure_state.h"
#include "lib/src/work_pool.h"
#include "tests/lib/test_support.h"

namespace brume {
namespace {

using testing::ExpectedNumber;

char Call(const char* op, std::int32_t& code, char* out = nullptr, const char* nir = "1234567890123",
          const char* birth = "01011990", const char* sex = "2") {
  code = 77;  // every operation must reset it
  return ANODRUV_1(op, &code, nir, birth, sex, out);
}

class EntryTest : public ::testing::Test {
 protected:
  void SetUp() override { Call("2", code); }
  void TearDown() override {
    Call("2", code);
    EXPECT_EQ(PoolTop(), 0u);
    for (std::size_t i = 0; i < kWorkPoolWords; ++i) ASSERT_EQ(PoolWords()[i], 0);
  }
  // Derives into an 18-byte buffer full of '#', as the engine's buffer.
  std::string Derive(const char* nir = "1234567890123") {
    // Byte 17 must keep its '#' to show that nothing past the 17 characters is written. A derive
    // that writes nothing leaves all 17 as '#'.
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(Call("1", code, out, nir), '1');
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out[17], '#');
    return std::string(out, 17);
  }
  std::int32_t code = 0;
  char out[18];
};

TEST_F(EntryTest, LoadReadsDriveAAndOnlyTheFirstCharacterCounts) {
  EXPECT_EQ(Call("0", code), '0');
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Call("01", code), '0');
  EXPECT_EQ(code, 0);
}

TEST_F(EntryTest, DeriveWritesSeventeenCharactersAndNothingMore) {
  ASSERT_EQ((Call("0", code), code), 0);
  const std::string number = Derive();
  EXPECT_EQ(number, ExpectedNumber("1234567890123", "01011990", "2"));
  EXPECT_EQ(Derive(), number);
  EXPECT_NE(Derive("1234567890124"), number);
  EXPECT_EQ(number.find_first_of("ILOV"), std::string::npos);
}

TEST_F(EntryTest, WipeEmptiesAndAFreshLoadGivesTheSameNumbers) {
  ASSERT_EQ((Call("0", code), code), 0);
  const std::string before = Derive();
  EXPECT_EQ(Call("2", code), 0);
  EXPECT_EQ(code, 0);
  const std::uint8_t zero[16] = {};
  EXPECT_EQ(0, std::memcmp(gSecure.linkKey, zero, 16));
  EXPECT_EQ(0, std::memcmp(gSecure.shareValue, zero, 16));
  EXPECT_EQ(gSecure.shareNumber, 0);
  EXPECT_EQ(gSecure.keyReady, 0);
  EXPECT_EQ(Derive(), std::string(17, '#'));
  ASSERT_EQ((Call("0", code), code), 0);
  EXPECT_EQ(Derive(), before);
}

TEST_F(EntryTest, DeriveWithoutASuccessfulLoadWritesNothing) {
  EXPECT_EQ(Derive(), std::string(17, '#'));  // empty from the start
  ASSERT_EQ((Call("0", code), code), 0);
  EXPECT_NE(Derive(), std::string(17, '#'));
  ASSERT_EQ(Loader("/nonexistent/image", "DORE01", "AMBHO1"), 3);
  EXPECT_EQ(Derive(), std::string(17, '#'));
}

TEST_F(EntryTest, ASecondLoadKeepsTheKeyBuiltEarlier) {
  ASSERT_EQ((Call("0", code), code), 0);
  const std::string number = Derive();
  ASSERT_EQ(gSecure.keyReady, 1);
  // Loads share 5 directly on top of the drive-A load, with no wipe in between.
  ASSERT_EQ(Loader(testing::ImagePath(5).c_str(), "DORE01", "AMBHO1"), 0);
  EXPECT_EQ(gSecure.keyReady, 1);
  EXPECT_EQ(Derive(), number);
}

TEST_F(EntryTest, OtherOperationsOnlyResetTheCode) {
  ASSERT_EQ((Call("0", code), code), 0);
  const std::string number = Derive();
  // Covers a digit out of range, a letter, a blank, the empty string (whose first character is the
  // terminator) and a byte above 127. Each call must return its first character.
  for (const char* op : {"3", "x", " ", "", "\xFF", "9"}) {
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(Call(op, code, out), op[0]);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(std::string(out, 18), std::string(18, '#'));
  }
  EXPECT_EQ(Derive(), number);
}

TEST_F(EntryTest, LoadWithoutWorkMemoryIs1) {
  // Holds all but 10 pool words so the load cannot get its storage. The pool top staying at the
  // hold afterwards shows that the failed load gave back whatever it took.
  ASSERT_NE(PoolTake(kWorkPoolWords - 10), nullptr);
  EXPECT_EQ(Call("0", code), '0');
  EXPECT_EQ(code, 1);
  EXPECT_EQ(PoolTop(), kWorkPoolWords - 10);
  PoolGive(kWorkPoolWords - 10);
}

}  // namespace
}  // namespace brume
