/*
 * Tests the key authority's text handling: hexadecimal text turned into arrays of digits or words,
 * bit lengths and canonical hex, and the authority manifest read from the demo folder, written
 * back as JSON and read again. Damaged records go through a full write and parse, so that
 * readAuthority's own checks must reject them, and each error message must name the damaged
 * member. Missing members, wrong JSON shapes and a missing manifest file must each fail with an
 * error that names the member, the shape or the path.
 */
#include "tools/keyauthority/authority.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>

namespace orbal::keys {
namespace {

// Each damage case calls this again, so that one case's change never carries into the next.
AuthorityRecord demoAuthority() { return readAuthority(readManifest(ORBAL_KEYS_DEMO)); }

TEST(Hex, DigitsAreLeastSignificantFirst) {
  std::uint16_t d[3];
  // Nine digits are split from the right in groups of four: "c3d4" goes to d[0], "a1b2" to d[1],
  // and the lone leading "0" to d[2].
  hexToDigits16("0a1b2c3d4", d, 3, "x");  // leading zero and lower case accepted
  EXPECT_EQ(d[0], 0xC3D4);
  EXPECT_EQ(d[1], 0xA1B2);
  EXPECT_EQ(d[2], 0x0000);
  std::uint32_t w[2];
  // Sixteen digits fill the two 32-bit words exactly, the high half landing in w[1].
  hexToWords32("123456789ABCDEF0", w, 2, "x");
  EXPECT_EQ(w[0], 0x9ABCDEF0u);
  EXPECT_EQ(w[1], 0x12345678u);
}

TEST(Hex, RejectsTextThatIsNotANumberOrDoesNotFit) {
  std::uint16_t d[1];
  // Empty text, a digit outside hex, a "0x" prefix and a 17-bit value for one 16-bit digit must
  // all throw.
  EXPECT_THROW(hexToDigits16("", d, 1, "x"), std::runtime_error);
  EXPECT_THROW(hexToDigits16("12G4", d, 1, "x"), std::runtime_error);
  EXPECT_THROW(hexToDigits16("0x12", d, 1, "x"), std::runtime_error);
  EXPECT_THROW(hexToDigits16("10000", d, 1, "x"), std::runtime_error);
  // Leading zeros do not count against the size: eight digits still fit one digit, because the
  // value is only 0xFFFF.
  EXPECT_NO_THROW(hexToDigits16("0000FFFF", d, 1, "x"));
  EXPECT_EQ(d[0], 0xFFFF);
}

TEST(Hex, BitLengthAndCanonicalForm) {
  struct Case {
    const char* hex;
    std::size_t bits;
    const char* canonical;
  } cases[] = {{"0", 0, "0"},   {"000", 0, "0"},      {"1", 1, "1"},       {"0F", 4, "F"},
               {"10", 5, "10"}, {"7fff", 15, "7FFF"}, {"8000", 16, "8000"}};
  // The bit length counts up to the highest set bit, so "0F" has 4 and "8000" has 16, while any
  // run of zeros gives 0 bits and the canonical "0"; the canonical form is upper case without
  // leading zeros.
  for (const Case& c : cases) {
    EXPECT_EQ(hexBitLength(c.hex), c.bits) << c.hex;
    EXPECT_EQ(canonicalHex(c.hex), c.canonical) << c.hex;
  }
}

TEST(AuthorityManifest, DemoReadsWritesAndReadsBackUnchanged) {
  JsonValue manifest = readManifest(ORBAL_KEYS_DEMO);
  AuthorityRecord a = readAuthority(manifest);
  const JsonValue* comment = manifest.find("_comment");
  ASSERT_TRUE(comment && comment->isString());
  EXPECT_NE(comment->text().view().find("NEVER FOR PRODUCTION"), std::string::npos);
  // The written JSON must equal the file's text, so writeJson's member order, spacing and hex case
  // decide whether this passes.
  EXPECT_EQ(writeJson(authorityToJson(a, comment->text())),
            readTextFile(std::string(ORBAL_KEYS_DEMO) + "/authority.json"));
}

TEST(AuthorityManifest, RejectsDamagedMembersNamingThem) {
  struct Case {
    const char* member;
    std::function<void(AuthorityRecord&)> damage;
  } cases[] = {
      {"builtin.root.kind", [](AuthorityRecord& a) { a.builtin.root.kind = "D"; }},
      {"builtin.holder.kind", [](AuthorityRecord& a) { a.builtin.holder.kind = "C"; }},
      {"builtin.root.holder", [](AuthorityRecord& a) { a.builtin.root.holder += "0"; }},
      {"builtin.holder.serial", [](AuthorityRecord& a) { a.builtin.holder.serial.pop_back(); }},
      {"builtin.root.holder", [](AuthorityRecord& a) { a.builtin.root.holder[3] = '\n'; }},
      {"builtin.root.version", [](AuthorityRecord& a) { a.builtin.root.version = "33"; }},
      {"builtin.root.n", [](AuthorityRecord& a) { a.builtin.root.n = "8" + std::string(127, '1'); }},  // 2^511 and up
      {"builtin.holder.n", [](AuthorityRecord& a) { a.builtin.holder.n.back() = 'E'; }},               // even
      {"builtin.root.e", [](AuthorityRecord& a) { a.builtin.root.e = "10001"; }},
      {"builtin.root.signature", [](AuthorityRecord& a) { a.builtin.root.signature = "1" + std::string(128, '0'); }},
      {"builtin.holder.nprime", [](AuthorityRecord& a) { a.builtin.holder.nprime = "XYZ"; }},
      {"builtin.sealed_share", [](AuthorityRecord& a) { a.builtin.sealedShare = ""; }},
      {"builtin.share1", [](AuthorityRecord& a) { a.builtin.share1 = "8" + std::string(31, '0'); }},  // bit 127
      {"builtin.coefficients[9]", [](AuthorityRecord& a) { a.builtin.coefficients[9][1] = "-1"; }},
      {"root_key.d", [](AuthorityRecord& a) { a.rootKey.d = "G"; }},
      {"abscissae[4]", [](AuthorityRecord& a) { a.abscissae[4] = "1" + std::string(32, '0'); }},
      {"shares.3", [](AuthorityRecord& a) { a.shares[2] = "z"; }},
      {"link_key", [](AuthorityRecord& a) { a.linkKey = "00"; }},
  };
  // Error messages use the manifest's spelling and count shares from one, so damaging a.shares[2]
  // must name "shares.3". As numbers, "1" followed by 128 zeros is 2^512 and "1" followed by 32
  // zeros is 2^128.
  for (const Case& c : cases) {
    AuthorityRecord a = demoAuthority();
    c.damage(a);
    try {
      readAuthority(parseJson(writeJson(authorityToJson(a, ""))));
      // ADD_FAILURE rather than FAIL, so that the remaining cases still run.
      ADD_FAILURE() << c.member << ": accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.member), std::string::npos) << e.what();
    }
  }
}

TEST(AuthorityManifest, MissingMembersAndWrongShapesAreNamed) {
  struct Case {
    const char* text;
    const char* member;
  } cases[] = {
      {"{}", "authority.builtin"},
      {"{\"builtin\": []}", "builtin must be an object"},
      {"{\"builtin\": {\"root\": {}}}", "builtin.root.kind"},
      {"[]", "authority must be an object"},
  };
  for (const Case& c : cases) {
    try {
      // readBuiltin is given the whole manifest and finds "builtin" in it itself, so "{}" fails on
      // authority.builtin.
      readBuiltin(parseJson(c.text));
      ADD_FAILURE() << c.text << ": accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.member), std::string::npos) << e.what();
    }
  }
  // The coefficient table must have its ten rows.
  JsonValue m = readManifest(ORBAL_KEYS_DEMO);
  // These are copies, not views into m: each level is changed and set back so that m ends up with
  // eleven coefficient rows, the last one empty.
  JsonValue b = *m.find("builtin");
  JsonValue rows = *b.find("coefficients");
  rows.add(JsonValue::array());
  b.set("coefficients", rows);
  m.set("builtin", b);
  EXPECT_THROW(readBuiltin(m), std::runtime_error);
}

TEST(AuthorityManifest, MissingFileIsAClearError) {
  try {
    readManifest("/nonexistent/authority");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    // The message must name the file, that is the folder followed by "/authority.json", not just
    // the folder.
    EXPECT_NE(std::string(e.what()).find("/nonexistent/authority/authority.json"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace orbal::keys
