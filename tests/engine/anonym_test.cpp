// Unit anonym: request line to result line.
#include "engine/anonym.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/CRC16.h"
#include "engine/fast_paths.h"
#include "tests/engine/fake_brume1.h"

namespace orbal {
namespace {

using test::Fake;
using test::FakeLinkageNumber;
using test::ResetFake;

using namespace std::string_literals;

// A stay whose every field is correct; tests change one field at a time.
struct Stay {
  // Thirteen characters whose first digit, 1, is one CheckNir answers with code '0'.
  std::string nir = "1850775123456";
  // A 29 February in a year divisible by 400, which the date table accepts.
  std::string birth = "29022000";  // ddmmyyyy
  std::string sex = "2";
  // Twenty-one characters, but Identity keeps only the first 20, so the last space never reaches a
  // request.
  std::string stay = "SEJ-2024-000017      ";
  // Each default is a value the billing rules answer with '0', so a test that changes one field
  // sees only that field's code move.
  std::string codeJustTm = "c", codePecFj = "l", natAssur = "41", sejFactAm = "3", fact18Euro = "0";
  // Blank-padded to their widths of 3, 10, 10, 10 and 4, which keeps Billing at 43 bytes; the
  // blanks before 7 and 1250 are still accepted.
  std::string nbVenues = "  7", mntFactTm = "9999999999", mntFactFj = "      1250", mntTotSejRembAm = "0000000000",
              mntMajor = "0000";

  // 13 + 8 + 1 + 20 = 42 bytes, the identity part of a request.
  std::string Identity() const { return nir + birth + sex + stay.substr(0, 20); }
  // 1+1+2+1+1+3+10+10+10+4 = 43 bytes, joined in the same order as the Field enum and kStart.
  std::string Billing() const {
    return codeJustTm + codePecFj + natAssur + sejFactAm + fact18Euro + nbVenues + mntFactTm + mntFactFj +
           mntTotSejRembAm + mntMajor;
  }
  // 42 + 43 = 85 bytes, the one request length that carries a billing part.
  std::string Full() const { return Identity() + Billing(); }
};

// Keeps the terminating NUL, so comparisons also check that the line ends where the layout puts
// it.
std::string Result(std::string_view request) { return std::string(AnonymiseRequest(request).withNul()); }

// Turns the codes into a string so failures print them as text, such as "2211".
std::string Codes(IdentityCodes c) { return {c.begin(), c.end()}; }

// ---------------------------------------------------------------- identity

struct FieldCase {
  std::string field;
  char code;
};

// Gives test names and failure messages the field in escaped form, so tabs, NULs and high bytes
// stay readable.
void PrintTo(const FieldCase& c, std::ostream* os) { *os << testing::PrintToString(c.field) << " -> " << c.code; }

class NirCheck : public testing::TestWithParam<FieldCase> {};
TEST_P(NirCheck, GivesItsCode) { EXPECT_EQ(CheckNir(GetParam().field), GetParam().code) << GetParam().field; }
// The table reads: first digit 1, 2, 5 or 8 gives '0', and 0, 3 or 9 gives '4'; a blank at either
// end or all blanks gives '1'; thirteen uppercase X give '2'; any other non-digit, inner space or
// NUL included, gives '3'. The NUL case is split into two literals so the hex escape ends at 00,
// and the s suffix keeps that NUL inside the std::string.
INSTANTIATE_TEST_SUITE_P(Table, NirCheck,
                         testing::Values(FieldCase{"1850775123456", '0'}, FieldCase{"2850775123456", '0'},
                                         FieldCase{"5850775123456", '0'}, FieldCase{"8850775123456", '0'},
                                         FieldCase{"3850775123456", '4'}, FieldCase{"0850775123456", '4'},
                                         FieldCase{"9850775123456", '4'},
                                         // positions 6-7 are not examined
                                         FieldCase{"18507AB123456", '0'}, FieldCase{"1850 75123456", '3'},
                                         FieldCase{" 850775123456", '1'}, FieldCase{"185077512345 ", '1'},
                                         FieldCase{"\t850775123456", '1'}, FieldCase{"             ", '1'},
                                         FieldCase{"XXXXXXXXXXXXX", '2'}, FieldCase{"xxxxxxxxxxxxx", '3'},
                                         FieldCase{"+850775123456", '3'}, FieldCase{"-850775123456", '3'},
                                         FieldCase{"1850775\x00"
                                                   "23456"s,
                                                   '3'},
                                         // a leading blank outranks the marker and the digit test
                                         FieldCase{" XXXXXXXXXXXX", '1'},
                                         // handed over at another width, the same rules apply
                                         FieldCase{"185077512345", '1'}, FieldCase{"1850775123456 ", '0'},
                                         FieldCase{"XXXXXXXXXXXXX\n", '3'}));

class BirthDateCheck : public testing::TestWithParam<FieldCase> {};
TEST_P(BirthDateCheck, GivesItsCode) {
  EXPECT_EQ(CheckBirthDate(GetParam().field), GetParam().code) << GetParam().field;
}
// A year divisible by 400 or by 4 alone keeps 29 February, one divisible by 100 but not 400 loses
// it. Year 0000, day 00, month 00 or 13 give '4'; a blank at either end gives '1'; eight X give
// '2'; 9 characters give '3' while 7 give '1'.
INSTANTIATE_TEST_SUITE_P(
    Table, BirthDateCheck,
    testing::Values(FieldCase{"29022000", '0'}, FieldCase{"29021900", '4'}, FieldCase{"29022004", '0'},
                    FieldCase{"29022001", '4'}, FieldCase{"31042001", '4'}, FieldCase{"30042001", '0'},
                    FieldCase{"31122001", '0'}, FieldCase{"32012001", '4'}, FieldCase{"00012001", '4'},
                    FieldCase{"15002001", '4'}, FieldCase{"15132001", '4'}, FieldCase{"00000000", '4'},
                    FieldCase{"01010000", '4'}, FieldCase{"01010001", '0'}, FieldCase{"01012999", '0'},
                    FieldCase{"31129999", '0'}, FieldCase{"XXXXXXXX", '2'}, FieldCase{"xxxxxxxx", '3'},
                    FieldCase{"1506 001", '3'}, FieldCase{"15.06.01", '3'}, FieldCase{"1506200 ", '1'},
                    FieldCase{" 5062001", '1'}, FieldCase{"        ", '1'}, FieldCase{"2902200", '1'},
                    FieldCase{"29022000 ", '3'}, FieldCase{"XXXXXXXX\t", '3'}));

class SexCheck : public testing::TestWithParam<FieldCase> {};
TEST_P(SexCheck, GivesItsCode) { EXPECT_EQ(CheckSex(GetParam().field), GetParam().code) << GetParam().field; }
// Unlike the other fields, X gives '1' here, and every value but 1 and 2, blank included, gives
// '2'.
INSTANTIATE_TEST_SUITE_P(Table, SexCheck,
                         testing::Values(FieldCase{"1", '0'}, FieldCase{"2", '0'}, FieldCase{"X", '1'},
                                         FieldCase{"x", '2'}, FieldCase{"0", '2'}, FieldCase{"3", '2'},
                                         FieldCase{" ", '2'}));

class StayNumberCheck : public testing::TestWithParam<FieldCase> {};
TEST_P(StayNumberCheck, GivesItsCode) {
  EXPECT_EQ(CheckStayNumber(GetParam().field), GetParam().code) << GetParam().field;
}
// Space, tab, CR and LF all count as blank; one non-blank byte anywhere makes the number usable.
INSTANTIATE_TEST_SUITE_P(Table, StayNumberCheck,
                         testing::Values(FieldCase{std::string(20, ' '), '1'},
                                         FieldCase{"\t\r\n" + std::string(17, ' '), '1'},
                                         FieldCase{"A" + std::string(19, ' '), '0'},
                                         FieldCase{std::string(19, ' ') + "Z", '0'},
                                         FieldCase{std::string(9, ' ') + "0" + std::string(10, ' '), '0'}));

TEST(CheckIdentity, RefusesUnusableLengths) {
  // Usable identity parts run from 23 to 42 bytes; each length here falls outside, and all four
  // codes become '9'.
  for (const std::size_t length : {0, 1, 22, 43, 85})
    EXPECT_EQ(Codes(CheckIdentity(std::string(length, '1'))), "9999") << length;
}

TEST(CheckIdentity, PadsAShortIdentityAndChecksEveryField) {
  Stay s;
  // 23 characters: the stay number is its last character plus 19 spaces.
  EXPECT_EQ(Codes(CheckIdentity(s.Identity().substr(0, 23))), "0000");
  // Exactly 22 meaningful bytes plus a space leave the stay number all blank, so only its code
  // turns to '1'.
  EXPECT_EQ(Codes(CheckIdentity(s.Identity().substr(0, 22) + " ")), "0001");
  // Codes are independent: blank number, valid date, sex 3, blank stay.
  EXPECT_EQ(Codes(CheckIdentity(std::string(13, ' ') + "01012000" + "3" + std::string(20, ' '))), "1021");
  // Trace: thirteen X give '2', XXXXXXXX as a date gives '2', X as sex gives '1', and twenty
  // spaces give '1', hence "2211".
  EXPECT_EQ(Codes(CheckIdentity("XXXXXXXXXXXXXXXXXXXXXX" + std::string(20, ' '))), "2211");
}

#if ORBAL_ENGINE_FAST_PATHS
// The fast identity path classifies the whole part at once; the plain rules
// must agree with it on any bytes.
TEST(FastIdentityPath, AgreesWithThePlainRulesOnArbitraryParts) {
  // Two spaces make blanks twice as likely; the NUL is appended apart because a literal would end
  // at it.
  const std::string alphabet = std::string("  \t\r0123456789XxAB+-\xE9\xFF") + std::string(1, '\0');
  const std::vector<std::string> dates = {"29022000", "29021900", "31042001", "00012001", "01010000", "XXXXXXXX"};
  std::mt19937 random(4242);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  for (int round = 0; round < 20000; ++round) {
    // fast::CheckIdentityPart takes only a pointer, so each part is exactly the 42 bytes it reads.
    std::string part(42, ' ');
    for (char& c : part) c = alphabet[pick(random)];
    // Mostly well-formed numbers and dates, so that every later rule is met.
    if (round % 4 != 0) {
      for (std::size_t i = 0; i < 13; ++i) part[i] = '0' + static_cast<char>(random() % 10);
      // One round in eight swaps the digits for the X marker so that the code '2' branch is met.
      if (round % 8 == 1) part.replace(0, 13, 13, 'X');
      part.replace(13, 8, dates[random() % dates.size()]);
      // Positions 0 to 20 cover only the number and the date, so these two bytes usually spoil one
      // of them at a single place.
      for (int k = 0; k < 2; ++k) part[random() % 21] = alphabet[pick(random)];
    }
    // One round in sixteen blanks the whole stay number: pick % 4 selects one of the alphabet's
    // first four bytes, space, space, tab or CR.
    if (round % 16 == 3) part.replace(22, 20, 20, alphabet[pick(random) % 4]);
    ASSERT_EQ(Codes(fast::CheckIdentityPart(part.data())), Codes(CheckIdentity(part))) << testing::PrintToString(part);
  }
}
#endif

// ----------------------------------------------------------------- billing

enum Field {
  // The values also index the codes string, fields[] and kStart, so their order has to follow
  // Billing().
  kCodeJustTm,
  kCodePecFj,
  kNatAssur,
  kSejFactAm,
  kFact18Euro,
  kNbVenues,
  kMntFactTm,
  kMntFactFj,
  kMntTotSejRembAm,
  kMntMajor
};

// One row: the field to replace, its new text at the field's width, the code expected at that
// field's index and the text expected at its kStart.
struct BillingCase {
  Field field;
  std::string value;
  char code;
  std::string normalised;
};

// Where each field's normalised text starts in the 43 normalised bytes.
constexpr std::size_t kStart[] = {0, 1, 2, 4, 5, 6, 9, 19, 29, 39};

void PrintTo(const BillingCase& c, std::ostream* os) { *os << "field " << c.field << " '" << c.value << "'"; }

class BillingField : public testing::TestWithParam<BillingCase> {};

// Each case goes through CheckBilling inside an otherwise correct billing
// part, so the field is cut from its own place and the others stay at 0.
TEST_P(BillingField, GivesItsCodeAndNormalisedText) {
  const BillingCase& c = GetParam();
  Stay s;
  // Pointers in Field order, so the enum value picks the member to overwrite.
  std::string* fields[] = {&s.codeJustTm, &s.codePecFj, &s.natAssur,  &s.sejFactAm,       &s.fact18Euro,
                           &s.nbVenues,   &s.mntFactTm, &s.mntFactFj, &s.mntTotSejRembAm, &s.mntMajor};
  *fields[c.field] = c.value;
  const std::string billing = s.Billing();
  // A value of the wrong width would shift every later field; this assertion stops such a case
  // before the codes are read.
  ASSERT_EQ(billing.size(), 43u);

  const BillingResult r = CheckBilling(billing);
  // The Stay defaults all give '0', so only the replaced field's code may differ.
  std::string expectedCodes(10, '0');
  expectedCodes[c.field] = c.code;
  EXPECT_EQ(std::string(r.codes.begin(), r.codes.end()), expectedCodes);
  ASSERT_EQ(r.normalised.size, 43u);
  // Only the replaced field's slice is compared; kMntFactFj, for instance, starts at 9 + 10 = 19.
  EXPECT_EQ(r.normalised.view().substr(kStart[c.field], c.normalised.size()), c.normalised);
}

// Accepted letters come back uppercase ('c' to 'C'); amounts with blanks around digits, tab and CR
// included, come back zero-padded, so "\t42\r" becomes 0000000042; a rejected amount keeps its
// text as given.
INSTANTIATE_TEST_SUITE_P(
    Table, BillingField,
    testing::Values(BillingCase{kCodeJustTm, "c", '0', "C"}, BillingCase{kCodeJustTm, "C", '0', "C"},
                    BillingCase{kCodeJustTm, "0", '0', "0"}, BillingCase{kCodeJustTm, "9", '0', "9"},
                    BillingCase{kCodeJustTm, "x", '2', "X"}, BillingCase{kCodeJustTm, "X", '2', "X"},
                    BillingCase{kCodeJustTm, "A", '1', "A"}, BillingCase{kCodeJustTm, " ", '1', " "},
                    BillingCase{kCodePecFj, "l", '0', "L"}, BillingCase{kCodePecFj, "a", '0', "A"},
                    BillingCase{kCodePecFj, "R", '0', "R"}, BillingCase{kCodePecFj, "x", '2', "X"},
                    BillingCase{kCodePecFj, "B", '1', "B"}, BillingCase{kCodePecFj, "b", '1', "b"},
                    BillingCase{kNatAssur, "xx", '2', "XX"}, BillingCase{kNatAssur, "xX", '2', "XX"},
                    BillingCase{kNatAssur, "41", '0', "41"}, BillingCase{kNatAssur, "10", '0', "10"},
                    BillingCase{kNatAssur, "13", '0', "13"}, BillingCase{kNatAssur, "30", '0', "30"},
                    BillingCase{kNatAssur, "90", '0', "90"}, BillingCase{kNatAssur, "1o", '1', "1O"},
                    BillingCase{kNatAssur, "00", '1', "00"}, BillingCase{kNatAssur, "X ", '1', "X "},
                    BillingCase{kSejFactAm, "0", '0', "0"}, BillingCase{kSejFactAm, "3", '0', "3"},
                    BillingCase{kSejFactAm, "4", '1', "4"}, BillingCase{kSejFactAm, "X", '1', "X"},
                    BillingCase{kFact18Euro, "1", '0', "1"}, BillingCase{kFact18Euro, "2", '1', "2"},
                    BillingCase{kFact18Euro, "X", '1', "X"}, BillingCase{kNbVenues, "  7", '0', "007"},
                    BillingCase{kNbVenues, "7  ", '0', "007"}, BillingCase{kNbVenues, "999", '0', "999"},
                    BillingCase{kNbVenues, "   ", '1', "   "}, BillingCase{kNbVenues, "1 2", '1', "1 2"},
                    BillingCase{kNbVenues, "-12", '1', "-12"},
                    BillingCase{kMntFactTm, std::string(10, ' '), '1', std::string(10, ' ')},
                    BillingCase{kMntFactTm, "12 34     ", '1', "12 34     "},
                    BillingCase{kMntFactTm, "+123456789", '1', "+123456789"},
                    BillingCase{kMntFactTm, "-123456789", '1', "-123456789"},
                    BillingCase{kMntFactTm, "9999999999", '0', "9999999999"},
                    BillingCase{kMntFactTm, "\t42\r      ", '0', "0000000042"},
                    BillingCase{kMntFactFj, "1,50      ", '1', "1,50      "},
                    BillingCase{kMntFactFj, "   5000000", '0', "0005000000"},
                    BillingCase{kMntTotSejRembAm, "4294967296", '0', "4294967296"},
                    BillingCase{kMntTotSejRembAm, "12\xE9       ", '1', "12\xE9       "},
                    BillingCase{kMntMajor, "0000", '0', "0000"}, BillingCase{kMntMajor, " 1  ", '0', "0001"},
                    BillingCase{kMntMajor, "1.50", '1', "1.50"}));

TEST(CheckBilling, EveryFieldWrongGivesTenIndependentCodes) {
  // Trace: x gives '2' and becomes X; B, 1o, 4, 2, abc, the spaced and blank amounts, the signed
  // amount and the dashes each give '1'. Only x and o change case in the normalised text.
  const BillingResult r = CheckBilling(
      "xB1o42"
      "abc"
      "ten spaces"
      "          "
      "+000000001"
      "----");
  EXPECT_EQ(std::string(r.codes.begin(), r.codes.end()), "2111111111");
  EXPECT_EQ(r.normalised.view(),
            "XB1O42"
            "abc"
            "ten spaces"
            "          "
            "+000000001"
            "----");
}

TEST(CheckBilling, APartOfAnotherLengthIsCutOrPaddedWithSpaces) {
  // A one-byte part is padded with 42 spaces: 'c' still gives '0' and each blank field gives '1'.
  const BillingResult shortPart = CheckBilling("c");
  EXPECT_EQ(std::string(shortPart.codes.begin(), shortPart.codes.end()), "0111111111");
  EXPECT_EQ(shortPart.normalised.view(), "C" + std::string(42, ' '));
  // Bytes past the 43rd are dropped, so the trailing CR LF leaves all ten codes at '0'.
  const BillingResult longPart = CheckBilling(Stay().Billing() + "\r\n");
  EXPECT_EQ(std::string(longPart.codes.begin(), longPart.codes.end()), "0000000000");
}

#if ORBAL_ENGINE_FAST_PATHS
// The fast billing path works on the whole part at once; the plain rules, and
// the CRC of the block they give, must agree with it on any bytes.
TEST(FastBillingPath, AgreesWithThePlainRulesOnArbitraryParts) {
  // The NUL is appended apart because a literal would end at it.
  const std::string alphabet = std::string("  \t\r0123459acCxXlLrRAo+-.\xE9\xA0\xFF") + std::string(1, '\0');
  std::mt19937 random(20240612);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1), blanks(0, 9);
  for (int round = 0; round < 20000; ++round) {
    // The fast path may read the 16 bytes before the part.
    std::string buffer(16 + 43, ' ');
    // The 16 leading bytes are random as well, so a result that leaked from them would show as a
    // mismatch.
    for (char& c : buffer) c = alphabet[pick(random)];
    char* const part = buffer.data() + 16;
    // Many amounts are digits with blanks around them: make those common.
    if (round % 2) {
      // Offsets 6 to 42 hold the five numeric fields, nbVenues through mntMajor.
      for (std::size_t i = 6; i < 43; ++i) part[i] = '0' + static_cast<char>(pick(random) % 10);
      for (const auto& [start, width] :
           {std::pair<std::size_t, std::size_t>{6, 3}, {9, 10}, {19, 10}, {29, 10}, {39, 4}}) {
        // lead is at most width - 1 and trail at most width - lead - 1, so a digit always stays;
        // width 3 with lead 2 forces trail 0.
        const std::size_t lead = blanks(random) % width, trail = blanks(random) % (width - lead);
        // Leading blanks alternate space and tab, which the plain rules both count as blank.
        for (std::size_t i = 0; i < lead; ++i) part[start + i] = " \t"[i % 2];
        for (std::size_t i = 0; i < trail; ++i) part[start + width - 1 - i] = ' ';
      }
    }
    const BillingResult plain = CheckBilling({part, 43});
    // The 10 codes then the 43 normalised bytes, 53 in all, the block that follows the billing
    // check value in a result line.
    const std::string expected =
        std::string(plain.codes.begin(), plain.codes.end()) + std::string(plain.normalised.view());
    std::uint16_t expectedCrc = 0;
    UpdateCrc16(expected.data(), 53, expectedCrc);

    // The '?' fill exposes any byte WriteBillingBlock leaves unwritten.
    std::string block(53, '?');
    const std::uint16_t crc = fast::WriteBillingBlock(part, block.data());
    ASSERT_EQ(block, expected) << testing::PrintToString(std::string(part, 43));
    ASSERT_EQ(crc, expectedCrc) << testing::PrintToString(std::string(part, 43));
  }
}
#endif

// ------------------------------------------------------------ check value

TEST(CheckValue, IsTheCrcInPermutedHex) {
  // The hex digits come out as lowest nibble, highest nibble, second-lowest, second-highest:
  // 0x1234 gives 4, 1, 3, 2, and 0x9738 gives 8937.
  EXPECT_EQ(std::string(CheckValue("abc").data(), 4), "8937");  // CRC 0x9738
  EXPECT_EQ(std::string(FormatCheckValue(0x00AB).data(), 4), "B0A0");
  EXPECT_EQ(std::string(FormatCheckValue(0x1234).data(), 4), "4132");
  EXPECT_EQ(std::string(FormatCheckValue(0xFEDC).data(), 4), "CFDE");
  // The empty text leaves the CRC at its start of 0.
  EXPECT_EQ(std::string(CheckValue("").data(), 4), "0000");
}

// ----------------------------------------------------------------- request

class AnonymiseRequestTest : public testing::Test {
 protected:
  // Clears the fake's counters and captured arguments, so each test's derives count starts at 0.
  void SetUp() override { ResetFake(); }
};

TEST_F(AnonymiseRequestTest, UnusableLengthsGiveTheRejectionLineWithoutCallingTheLibrary) {
  // With its NUL the rejection line has the 103 bytes of a full result.
  const std::string rejection = std::string(kLengthRejectionLine) + '\0';
  ASSERT_EQ(rejection.size(), 103u);
  // Only 23 to 42 and 85 are usable; 84 and 86 check both sides of the full length.
  for (const std::size_t length : {0, 1, 22, 43, 84, 86, 87, 200}) {
    EXPECT_EQ(Result(std::string(length, '1')), rejection) << length;
  }
  // An 85-character record with its CR LF still attached.
  EXPECT_EQ(Result(Stay().Full() + "\r\n"), rejection);
  // A rejected request reaches no library function at all.
  EXPECT_EQ(Fake().derives, 0);
  EXPECT_EQ(Fake().otherCalls, 0);
}

TEST_F(AnonymiseRequestTest, RejectionLineHoldsZeroCheckValuesThatAreNotComputed) {
  const std::string line(AnonymiseRequest("").withoutNul());
  EXPECT_EQ(line.substr(0, 4), "0000");
  EXPECT_EQ(line.substr(45, 4), "0000");
  // The real CRC of offsets 4 to 44 is not zero, so those zeros are fixed text.
  EXPECT_NE(std::string(CheckValue(std::string_view(line).substr(4, 41)).data(), 4), "0000");
}

// Layout by offset: 0-3 identity check value, 4-7 identity codes, 8-24 linkage number, 25-44 stay
// number, 45-48 billing check value, 49-58 billing codes, 59-101 normalised billing, 102 NUL.
TEST_F(AnonymiseRequestTest, FullRequestGivesTheWholeLayout) {
  const Stay s;
  const ResultLine r = AnonymiseRequest(s.Full());
  ASSERT_EQ(r.size, 103u);
  const std::string line(r.withNul());
  EXPECT_EQ(line.back(), '\0');
  EXPECT_EQ(line.substr(4, 4), "0000");
  // The birth date reaches the library reordered from ddmmyyyy to yyyymmdd.
  EXPECT_EQ(line.substr(8, 17), FakeLinkageNumber(s.nir, "20000229", s.sex));
  EXPECT_EQ(line.substr(25, 20), s.stay.substr(0, 20));
  EXPECT_EQ(line.substr(49, 10), "0000000000");
  EXPECT_EQ(line.substr(59, 43),
            "CL4130"
            "007"
            "9999999999"
            "0000001250"
            "0000000000"
            "0000");
  EXPECT_EQ(Fake().derives, 1);
}

TEST_F(AnonymiseRequestTest, PassesTheFieldsAsTerminatedTextsWithTheBirthDateYearFirst) {
  Stay s;
  s.birth = "07061985";
  AnonymiseRequest(s.Full());
  EXPECT_EQ(Fake().nir, s.nir);
  // 07061985 is split as day, month, year and rejoined year, month, day.
  EXPECT_EQ(Fake().birth, "19850607");
  EXPECT_EQ(Fake().sex, s.sex);
  EXPECT_TRUE(Fake().terminated);
}

TEST_F(AnonymiseRequestTest, IdentityOnlyRequestsArePaddedAndHaveNoBillingPart) {
  const Stay s;
  const std::string identity = s.Identity();
  const ResultLine r42 = AnonymiseRequest(identity);
  // 45 bytes plus the NUL; the rest of the 103-byte buffer stays zero.
  ASSERT_EQ(r42.size, 46u);
  EXPECT_EQ(r42.withNul().back(), '\0');
  EXPECT_EQ(std::string(r42.bytes.begin() + 46, r42.bytes.end()), std::string(57, '\0'));
  // The identity half does not depend on whether a billing part follows.
  EXPECT_EQ(r42.withoutNul(), std::string(AnonymiseRequest(s.Full()).withoutNul()).substr(0, 45));

  const std::string line23(AnonymiseRequest(identity.substr(0, 23)).withoutNul());
  ASSERT_EQ(line23.size(), 45u);
  EXPECT_EQ(line23.substr(4, 4), "0000");
  EXPECT_EQ(line23.substr(25, 20), identity.substr(22, 1) + std::string(19, ' '));
  // Three accepted requests in this test, each deriving once.
  EXPECT_EQ(Fake().derives, 3);
}

TEST_F(AnonymiseRequestTest, LineEndsAndNulBytesAreKeptAndHashedAsTheyStand) {
  Stay s;
  // 40 characters plus CR LF make 42: the two bytes end the stay number.
  const std::string request = s.Identity().substr(0, 40) + "\r\n";
  const std::string line(AnonymiseRequest(request).withoutNul());
  ASSERT_EQ(line.size(), 45u);
  // The CR LF stays in the stay number as it came.
  EXPECT_EQ(line.substr(25, 20), s.stay.substr(0, 18) + "\r\n");

  std::string withNul = s.Full();
  withNul[3] = '\0';
  const std::string nulLine(AnonymiseRequest(withNul).withoutNul());
  // The NUL is neither digit nor blank, so the number gets '3', yet the linkage number is still
  // derived from the 13 bytes as given.
  EXPECT_EQ(nulLine[4], '3');
  EXPECT_EQ(Fake().nir, withNul.substr(0, 13));
  EXPECT_EQ(nulLine.substr(8, 17), FakeLinkageNumber(withNul.substr(0, 13), "20000229", s.sex));
}

TEST_F(AnonymiseRequestTest, WrongFieldsStillGetTheLinkageNumberAndEveryOtherCode) {
  Stay s;
  s.nir = "XXXXXXXXXXXXX";
  s.sex = "x";
  s.codeJustTm = "A";
  s.natAssur = "xx";
  s.mntMajor = "    ";
  const std::string line(AnonymiseRequest(s.Full()).withoutNul());
  // "2020": the X marker gives '2', the date '0', lowercase x as sex '2', the stay number '0'.
  EXPECT_EQ(line.substr(4, 4), "2020");
  EXPECT_EQ(line.substr(8, 17), FakeLinkageNumber("XXXXXXXXXXXXX", "20000229", "x"));
  // "1020000001": A gives '1', xx gives '2', and four blanks in mntMajor give '1'.
  EXPECT_EQ(line.substr(49, 10), "1020000001");
  EXPECT_EQ(line.substr(59, 4), "ALXX");
}

// Positions 1-4 recompute from 5-45 and, in a full result, 46-49 from 50-102,
// over requests of every shape the other tests use.
TEST_F(AnonymiseRequestTest, CheckValuesRecomputeFromTheLineItself) {
  Stay wrong;
  wrong.nir = " 23";
  // A leading blank, then digits and '?' bytes: by the NIR table the leading blank outranks the
  // rest.
  wrong.nir.resize(13, '?');
  wrong.birth = "31042001";
  wrong.codePecFj = "B";
  wrong.mntFactFj = "12 34     ";
  const std::vector<std::string> requests = {Stay().Full(),
                                             Stay().Identity(),
                                             Stay().Identity().substr(0, 23),
                                             wrong.Full(),
                                             wrong.Identity(),
                                             Stay().Identity().substr(0, 40) + "\r\n",
                                             std::string(85, '\xFF'),
                                             std::string(85, '\0')};
  for (const std::string& request : requests) {
    const std::string line(AnonymiseRequest(request).withoutNul());
    // None of these requests is rejected, so each gives an identity-only or a full line.
    ASSERT_TRUE(line.size() == 45 || line.size() == 102);
    const std::string_view v(line);
    // The first check value covers the 41 bytes from offset 4; the billing one at 45-48 covers the
    // 53 from offset 49.
    EXPECT_EQ(std::string(CheckValue(v.substr(4, 41)).data(), 4), line.substr(0, 4));
    if (line.size() == 102) {
      EXPECT_EQ(std::string(CheckValue(v.substr(49, 53)).data(), 4), line.substr(45, 4));
    }
  }
}

// The line as the plain rules and the result layout describe it, built here
// piece by piece from the public checks.
std::string PlainLine(std::string_view request) {
  // Callers pass only usable lengths; any other would need the rejection line instead.
  const bool full = request.size() == 85;
  std::string identity(full ? request.substr(0, 42) : request);
  // Short identities are padded with spaces to 42, as CheckIdentity does.
  identity.resize(42, ' ');
  const std::string birth = identity.substr(13, 8);
  // 4 codes + 17-byte linkage number + 20-byte stay number = 41 bytes, with the date reordered to
  // yyyymmdd before it reaches the fake.
  const std::string identityBlock =
      Codes(CheckIdentity(identity)) +
      FakeLinkageNumber(identity.substr(0, 13), birth.substr(4, 4) + birth.substr(2, 2) + birth.substr(0, 2),
                        identity.substr(21, 1)) +
      identity.substr(22, 20);
  // Each block is preceded by its own CRC in the permuted hex form.
  std::string line = std::string(CheckValue(identityBlock).data(), 4) + identityBlock;
  if (full) {
    const BillingResult billing = CheckBilling(request.substr(42));
    const std::string billingBlock =
        std::string(billing.codes.begin(), billing.codes.end()) + std::string(billing.normalised.view());
    line += std::string(CheckValue(billingBlock).data(), 4) + billingBlock;
  }
  return line + '\0';
}

// A request prepared on one thread and completed on another, as a long run
// does it.
std::string PreparedResult(std::string_view request) {
  PreparedRequest prepared;
  const int derives = Fake().derives;
  // join ends the thread before the count is read and before CompleteRequest touches prepared.
  std::thread([&] { PrepareRequest(request, prepared); }).join();
  // The library call is left for CompleteRequest, on the calling thread.
  EXPECT_EQ(Fake().derives, derives) << "the preparation called the library";
  CompleteRequest(prepared);
  return std::string(prepared.line.withNul());
}

// Whatever path the build takes, AnonymiseRequest, and a request prepared
// then completed, give the plain rules' bytes, on arbitrary requests of
// every usable length; the split gives the rejection line too.
TEST_F(AnonymiseRequestTest, GivesThePlainRulesLineOnArbitraryRequests) {
  const std::string alphabet = std::string("  \t\r\n0123456789XxcClLaA+-.\xE9\xFF") + std::string(1, '\0');
  std::mt19937 random(1985);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  for (int round = 0; round < 5000; ++round) {
    // Even rounds use the full length, odd rounds 23 to 42.
    const std::size_t length = round % 2 == 0 ? kFullRequestLength : 23 + random() % 20;
    std::string request(length, ' ');
    for (char& c : request) c = alphabet[pick(random)];
    // Half of them well-formed where the rules look deepest.
    if (round % 4 < 2) request.replace(0, 22, Stay().Identity().substr(0, 22));
    // Rounds with round % 4 == 0 get a valid billing part; those with round % 8 == 4 then take
    // random digits in the numeric fields from offset 48 = 42 + 6, blanks kept.
    if (round % 4 == 0 && length == kFullRequestLength) request.replace(42, 43, Stay().Billing());
    if (round % 8 == 4 && length == kFullRequestLength)
      for (std::size_t i = 48; i < 85; ++i)
        if (request[i] != ' ' && request[i] != '\t') request[i] = '0' + static_cast<char>(random() % 10);
    ASSERT_EQ(Result(request), PlainLine(request)) << testing::PrintToString(request);
    ASSERT_EQ(PreparedResult(request), PlainLine(request)) << testing::PrintToString(request);
  }
  for (const std::size_t length : {0, 22, 43, 84, 86}) {
    const std::string request(length, '1');
    // For unusable lengths the prepared path must also give the rejection line.
    EXPECT_EQ(PreparedResult(request), Result(request)) << length;
  }
}

// The check values come by carry-less multiplication where the processor
// has it; the table gives the same lines on arbitrary requests of every
// usable length.
TEST_F(AnonymiseRequestTest, CarryLessCheckValuesMatchTheTable) {
  if (!Crc16CarryLessAvailable()) GTEST_SKIP() << "no carry-less multiplication on this processor";
  std::mt19937 random(7321);
  for (int round = 0; round < 3000; ++round) {
    const std::size_t length = round % 3 == 0 ? kFullRequestLength : 23 + random() % 20;
    std::string request(length, ' ');
    // Bytes span all 256 values.
    for (char& c : request) c = static_cast<char>(random());
    const std::string carryLess(AnonymiseRequest(request).withNul());
    // Same request through the table; forcing is switched off again so later tests see the default
    // choice.
    Crc16ForceTable(true);
    const std::string table(AnonymiseRequest(request).withNul());
    Crc16ForceTable(false);
    ASSERT_EQ(carryLess, table) << testing::PrintToString(request);
  }
}

}  // namespace
}  // namespace orbal
