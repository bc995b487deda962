// A request end to end through the real library, with the demo key image
// that the build places on drive A: beside the test program.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/anonym.h"
#include "lib/include/brume1.h"

namespace orbal {
namespace {

class RealLibrary : public testing::Test {
 protected:
  // Operation '0' loads the key image once for the whole suite; its code is kept so each test's
  // SetUp fails with a message instead of every derive failing.
  static void SetUpTestSuite() {
    std::int32_t code = -1;
    char unused[18] = "0";
    ANODRUV_1("0", &code, "0", "0", "0", unused);
    loadResult = code;
  }
  // Operation '2' drops the key; the refusal test calls this in mid-test and then loads again.
  static void TearDownTestSuite() {
    std::int32_t code = 0;
    char unused[18] = "0";
    ANODRUV_1("2", &code, "0", "0", "0", unused);
  }
  void SetUp() override { ASSERT_EQ(loadResult, 0) << "the demo key image did not load"; }

  // Calls the library directly; out starts zeroed and exactly 17 bytes are kept, whatever follows
  // them.
  static std::string Derive(const char* nir, const char* birth, const char* sex) {
    std::int32_t code = 0;
    char out[18] = {};
    ANODRUV_1("1", &code, nir, birth, sex, out);
    return std::string(out, 17);
  }

  static inline std::int32_t loadResult = -1;
};

// Sixteen characters from the 32-character alphabet, then a final 'C'.
bool IsLinkageNumber(std::string_view n) {
  constexpr std::string_view kAlphabet = "0123456789ABCDEFGHJKMNPQRSTUWXYZ";
  if (n.size() != 17 || n[16] != 'C') return false;
  for (const char c : n.substr(0, 16))
    if (kAlphabet.find(c) == std::string_view::npos) return false;
  return true;
}

// Without its key the library refuses every derive: the line keeps the
// '?' filler, which the conversion and the server must never give out.
TEST_F(RealLibrary, ARefusedDeriveIsToldApartFromEveryResult) {
  const std::string full = "1850775123456070619852SEJ-2024-000017     cl4130  79999999999      125000000000000000";
  const std::string identity = full.substr(0, 42);
  for (const std::string& request : {full, identity})
    EXPECT_FALSE(LinkageNumberRefused(AnonymiseRequest(request))) << request;
  // A request too short to process is never counted as refused, here with the key loaded and below
  // after it is dropped.
  EXPECT_FALSE(LinkageNumberRefused(AnonymiseRequest("too short")));

  TearDownTestSuite();
  for (const std::string& request : {full, identity}) {
    const ResultLine line = AnonymiseRequest(request);
    // Without the key, characters 9 to 25 hold seventeen '?' for both request lengths.
    EXPECT_EQ(line.withoutNul().substr(8, 17), std::string(17, '?')) << request;
    EXPECT_TRUE(LinkageNumberRefused(line)) << request;
  }
  EXPECT_FALSE(LinkageNumberRefused(AnonymiseRequest("too short")));
  // Reloads so later tests in the suite still find the key.
  SetUpTestSuite();
  EXPECT_EQ(loadResult, 0);
}

TEST_F(RealLibrary, FullRequestCarriesTheLibrarysNumberAndCheckValues) {
  const std::string identity =
      "1850775123456"
      "07061985"
      "2"
      "SEJ-2024-000017     ";
  const std::string request = identity +
                              "cl4130  7"
                              "9999999999"
                              "      1250"
                              "0000000000"
                              "0000";
  ASSERT_EQ(request.size(), 85u);

  const ResultLine r = ProcessRequest(request);
  // 102 characters plus the NUL that withoutNul leaves out.
  ASSERT_EQ(r.size, 103u);
  const std::string line(r.withoutNul());
  EXPECT_EQ(line.substr(4, 4), "0000");
  const std::string number = line.substr(8, 17);
  EXPECT_TRUE(IsLinkageNumber(number)) << number;
  // The request gives the birth date as 07061985; the library receives it year first, as 19850607.
  EXPECT_EQ(number, Derive("1850775123456", "19850607", "2"));
  EXPECT_EQ(line.substr(25, 20), "SEJ-2024-000017     ");
  EXPECT_EQ(line.substr(49, 10), "0000000000");
  // Check value 1 covers characters 5 to 45 (41: codes, number, stay), check value 2 characters 50
  // to 102 (53: billing codes and fields).
  EXPECT_EQ(line.substr(0, 4), std::string(CheckValue(std::string_view(line).substr(4, 41)).data(), 4));
  EXPECT_EQ(line.substr(45, 4), std::string(CheckValue(std::string_view(line).substr(49, 53)).data(), 4));

  // The same person in an identity-only request, another stay: same number.
  const std::string other(ProcessRequest("1850775123456"
                                         "07061985"
                                         "2"
                                         "B")
                              .withoutNul());
  // The number depends on nir, birth date and sex only: another stay in a shorter request leaves
  // it unchanged.
  EXPECT_EQ(other.substr(8, 17), number);
  // Another birth date: another number.
  const std::string sibling(ProcessRequest("1850775123456"
                                           "08061985"
                                           "2"
                                           "B")
                                .withoutNul());
  EXPECT_NE(sibling.substr(8, 17), number);
}

TEST_F(RealLibrary, FieldsInErrorStillGetANumber) {
  const std::string line(ProcessRequest("XXXXXXXXXXXXX"
                                        "XXXXXXXX"
                                        "X"
                                        "S")
                             .withoutNul());
  // Codes 2, 2, 1, 0: NIR, birth date and sex filled with X, stay number present.
  EXPECT_EQ(line.substr(4, 4), "2210");
  EXPECT_TRUE(IsLinkageNumber(line.substr(8, 17)));
  // The X fillers still go to the library, which derives a number from them.
  EXPECT_EQ(line.substr(8, 17), Derive("XXXXXXXXXXXXX", "XXXXXXXX", "X"));
}

}  // namespace
}  // namespace orbal
