#include "certificate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "builtin_material.h"
#include "work_pool.h"

namespace brume {
namespace {

const BuiltinMaterial& kB = kBuiltinMaterial;

// The built-in root and holder, built into pool storage as the loader does.
class CertificateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rootStorage_.ok());
    ASSERT_TRUE(holderStorage_.ok());
    BuildCertificate(root, kB.root);
    BuildCertificate(holder, kB.holder);
  }

  KeyCertificate root{};
  KeyCertificate holder{};

 private:
  CertificateStorage rootStorage_{root};
  CertificateStorage holderStorage_{holder};
};

TEST_F(CertificateTest, BuiltinChainVerifies) {
  EXPECT_EQ(VerifyCertificate(root, root.key, root.version, root.serial), 0);
  EXPECT_EQ(VerifyCertificate(holder, root.key, root.version, holder.serial), 0);
}

TEST_F(CertificateTest, AnyAlterationFailsWith44) {
  const struct {
    const char* name;
    std::function<void(KeyCertificate&)> alter;
  } cases[] = {
      {"signature", [](KeyCertificate& c) { c.signature[5] ^= 1; }},
      {"modulus", [](KeyCertificate& c) { c.key.modulus[31] ^= 0x10; }},
      {"exponent", [](KeyCertificate& c) { c.key.exponent[0] += 2; }},
      {"montgomery constant", [](KeyCertificate& c) { c.key.montgomery[0] ^= 0x100; }},
      {"r squared", [](KeyCertificate& c) { c.key.rSquared[17] ^= 1; }},
      {"holder number", [](KeyCertificate& c) { c.holder[23] ^= 1; }},
      {"kind", [](KeyCertificate& c) { c.kind = 'C'; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BuildCertificate(holder, kB.holder);
    c.alter(holder);
    EXPECT_EQ(VerifyCertificate(holder, root.key, root.version, holder.serial), kVerifyFailed);
  }
}

TEST_F(CertificateTest, ExpectedVersionAndSerialAreChecked) {
  EXPECT_EQ(VerifyCertificate(holder, root.key, '4', holder.serial), kVerifyFailed);
  char serial[12];
  std::memcpy(serial, holder.serial, 12);
  serial[11] ^= 1;
  EXPECT_EQ(VerifyCertificate(holder, root.key, root.version, serial), kVerifyFailed);
  // The serial is part of the signed block too: the holder's own serial does
  // not verify as the root's.
  EXPECT_EQ(VerifyCertificate(holder, root.key, root.version, root.serial), kVerifyFailed);
}

TEST_F(CertificateTest, BuiltinSealOpensToShareOne) {
  OpenedShare opened{};
  ASSERT_EQ(OpenSeal(holder, kB.sealedShare, "DORE01", opened), 0);
  EXPECT_EQ(opened.number, 1);
  EXPECT_EQ(0, std::memcmp(opened.value, kB.share1, sizeof opened.value));
}

TEST_F(CertificateTest, SealRefusesWrongLabelHolderOrKind) {
  OpenedShare opened{};
  EXPECT_NE(OpenSeal(holder, kB.sealedShare, "AMBHO1", opened), 0);
  EXPECT_EQ(opened.number, 0);
  Digit sealed[kDigits];
  Copy(sealed, kB.sealedShare, kDigits);
  sealed[3] ^= 1;
  EXPECT_NE(OpenSeal(holder, sealed, "DORE01", opened), 0);
  // The root's own certificate is no holder.
  EXPECT_NE(OpenSeal(root, kB.sealedShare, "DORE01", opened), 0);
}

TEST_F(CertificateTest, PoolExhaustionIs45AtEveryPointAndLeavesThePoolClean) {
  const std::size_t before = PoolTop();
  bool verified = false;
  for (std::size_t free = 0; !verified && free <= kWorkPoolWords - before; ++free) {
    const std::size_t hold = kWorkPoolWords - before - free;
    ASSERT_NE(PoolTake(hold), nullptr);
    const int r = VerifyCertificate(holder, root.key, root.version, holder.serial);
    ASSERT_EQ(PoolTop(), before + hold);
    PoolGive(hold);
    for (std::size_t i = before; i < kWorkPoolWords; ++i) ASSERT_EQ(PoolWords()[i], 0);
    if (r == 0) {
      verified = true;
    } else {
      ASSERT_EQ(r, kPoolExhausted) << "free=" << free;
    }
  }
  EXPECT_TRUE(verified);
}

}  // namespace
}  // namespace brume
