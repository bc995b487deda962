// The built-in source generated from the authority that this build compiles
// into the library is compiled into this test too: every field of the
// compiled struct must give back the manifest's text.
#include "tools/keyauthority/builtin_source.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "lib/src/builtin_material.h"
#include "tools/keyauthority/builtin_material_of.h"

namespace orbal::keys {
namespace {

// Writes the words most significant first, four hex digits for a 16-bit word and eight for a
// 32-bit one, then strips leading zeros to match the manifest's canonical form; words {0x00AB,
// 0x0001} give "000100AB" and then "100AB", and all zeros give "0".
template <typename Word>
std::string toHex(const Word* words, int count) {
  std::string hex;
  for (int i = count - 1; i >= 0; --i) {
    char buf[12];
    std::snprintf(buf, sizeof buf, sizeof(Word) == 2 ? "%04X" : "%08X", unsigned(words[i]));
    hex += buf;
  }
  std::size_t first = hex.find_first_not_of('0');
  return first == std::string::npos ? "0" : hex.substr(first);
}

// Holder and serial are compared as exactly 24 and 12 bytes, with no terminator expected in the
// compiled arrays.
void expectCertificate(const brume::BuiltinCertificate& c, const CertificateRecord& r) {
  EXPECT_EQ(std::string(1, c.kind), r.kind);
  EXPECT_EQ(std::string(c.holder, 24), r.holder);
  EXPECT_EQ(std::string(c.serial, 12), r.serial);
  EXPECT_EQ(std::string(1, c.version), r.version);
  EXPECT_EQ(toHex(c.modulus, 32), r.n);
  EXPECT_EQ(toHex(&c.exponent, 1), r.e);
  EXPECT_EQ(toHex(c.montgomery, 32), r.nprime);
  EXPECT_EQ(toHex(c.rSquared, 32), r.r2);
  EXPECT_EQ(toHex(c.signature, 32), r.signature);
}

TEST(BuiltinSource, CompiledMaterialGivesBackTheManifest) {
  BuiltinRecord r = readBuiltin(readBuiltinSource(ORBAL_KEYS_BUILTIN));
  const brume::BuiltinMaterial& m = brume::kBuiltinMaterial;
  expectCertificate(m.root, r.root);
  expectCertificate(m.holder, r.holder);
  EXPECT_EQ(toHex(m.sealedShare, 32), r.sealedShare);
  EXPECT_EQ(toHex(m.share1, 4), r.share1);
  // Each of the ten coefficient rows holds two values of four 32-bit words.
  for (int j = 0; j < 10; ++j) {
    EXPECT_EQ(toHex(m.coefficients[j][0], 4), r.coefficients[j][0]) << "row " << j;
    EXPECT_EQ(toHex(m.coefficients[j][1], 4), r.coefficients[j][1]) << "row " << j;
  }
}

// What orbal-keys verify puts in place of its compiled material must be,
// byte for byte, what a build compiles from the same record.
TEST(BuiltinSource, FilledMaterialIsTheCompiledOne) {
  brume::BuiltinMaterial filled{};
  fillBuiltinMaterial(readBuiltin(readBuiltinSource(ORBAL_KEYS_BUILTIN)), filled);
  // The whole struct is compared as raw bytes, so every field and its layout must match.
  EXPECT_EQ(std::memcmp(&filled, &brume::kBuiltinMaterial, sizeof filled), 0);
}

TEST(BuiltinSource, QuotesAndBackslashesInTextsAreEscaped) {
  BuiltinRecord r = readBuiltin(readBuiltinSource(ORBAL_KEYS_BUILTIN));
  // The first two characters become a quote and a backslash, which keeps the holder at its length;
  // the source spells the holder as character literals, so both must come out escaped.
  r.root.holder = "'\\" + r.root.holder.substr(2);
  std::string source(builtinSource(r));
  EXPECT_NE(source.find("{'\\'', '\\\\', "), std::string::npos);
}

TEST(BuiltinSource, FileIsReplacedWholeAndNoTemporaryStays) {
  std::string out = ::testing::TempDir() + "builtin_source_test.cpp";
  std::FILE* f = std::fopen(out.c_str(), "w");
  ASSERT_NE(f, nullptr);
  // Text that is already in the file must not survive, whether the writer appends or leaves a
  // tail.
  std::fputs("stale text that must disappear entirely", f);
  std::fclose(f);
  writeBuiltinSourceFile(ORBAL_KEYS_BUILTIN, out);
  EXPECT_EQ(readTextFile(out), builtinSource(readBuiltin(readBuiltinSource(ORBAL_KEYS_BUILTIN))));
  EXPECT_FALSE(std::filesystem::exists(out + ".tmp"));
  // A missing authority folder and a missing output folder must both throw.
  EXPECT_THROW(writeBuiltinSourceFile("/nonexistent", out), std::runtime_error);
  EXPECT_THROW(writeBuiltinSourceFile(ORBAL_KEYS_BUILTIN, "/nonexistent/dir/out.cpp"), std::runtime_error);
  std::filesystem::remove(out);
}

}  // namespace
}  // namespace orbal::keys
