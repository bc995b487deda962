/*
 * Checks certificate and seal handling against the built-in material: root and holder are rebuilt
 * before each test, the chain must verify, and any altered field, version or serial gives
 * kVerifyFailed. The sealed share must open under the holder, and messages re-sealed here with the
 * holder's private exponent show which bytes OpenSeal checks. Verification under every amount of
 * free pool must succeed or give kPoolExhausted, leaving the pool as found.
 */
#include "lib/src/certificate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "lib/src/builtin_material.h"
#include "lib/src/work_pool.h"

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
  // Declared after root and holder, so each storage is constructed after the certificate it refers
  // to and destroyed before it.
  CertificateStorage rootStorage_{root};
  CertificateStorage holderStorage_{holder};
};

TEST_F(CertificateTest, BuiltinChainVerifies) {
  // The root verifies under its own key, version and serial; the holder under the root's key and
  // version but its own serial.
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
    // Rebuilt for each case so only one alteration is in effect at a time.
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
  // A genuine signature does not make up for an unexpected serial.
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

// Seals a message under the built-in holder's private exponent (from the
// authority's record), by square-and-multiply over Montgomery products.
void Seal(const std::uint8_t message[64], const KeyCertificate& holder, Digit sealed[kDigits]) {
  const std::string d = BRUME1_HOLDER_PRIVATE_EXPONENT;
  Digit m[kDigits], product[2 * kDigits], mont[kDigits], acc[kDigits];
  // Packs byte pairs into digits, low byte first.
  for (int i = 0; i < kDigits; ++i) m[i] = static_cast<Digit>(message[2 * i] | (message[2 * i + 1] << 8));
  const ModulusKey& k = holder.key;
  // Multiplying by R squared and reducing puts m in Montgomery form; acc starts as m itself,
  // standing for the exponent's leading 1 bit.
  Multiply(product, m, k.rSquared, MulMode::Full, kDigits);
  ASSERT_EQ(Redc(mont, product, k.montgomery, k.modulus, kDigits), 0);
  Copy(acc, mont, kDigits);
  bool started = false;
  // Scans the hex exponent from its top bit, skipping leading zeros; after the first 1 each bit
  // squares acc and each 1 also multiplies by m. For exponent "5" (0101): bit 2 starts with m, bit
  // 1 gives m^2, bit 0 gives m^4 then m^5.
  for (char hex : d) {
    const int nibble = std::stoi(std::string(1, hex), nullptr, 16);
    for (int bit = 3; bit >= 0; --bit) {
      if (started) {
        ASSERT_EQ(MontMultiply(acc, acc, acc, k.montgomery, k.modulus, kDigits), 0);
      }
      if ((nibble >> bit) & 1) {
        if (started) {
          ASSERT_EQ(MontMultiply(acc, acc, mont, k.montgomery, k.modulus, kDigits), 0);
        }
        started = true;
      }
    }
  }
  Copy(product, acc, kDigits);
  // Reducing acc with a zero upper half takes it back out of Montgomery form.
  for (int i = kDigits; i < 2 * kDigits; ++i) product[i] = 0;
  ASSERT_EQ(Redc(sealed, product, k.montgomery, k.modulus, kDigits), 0);
}

TEST_F(CertificateTest, SealFieldsAreCheckedOneByOne) {
  std::uint8_t message[64] = {};
  // Bytes 0-15 are share1, low byte first; 16-21 are bytes OpenSeal does not check, 22-27 the
  // label, 28-29 the share number "04", 30-53 the holder number.
  for (int i = 0; i < 16; ++i) message[i] = static_cast<std::uint8_t>(kB.share1[i / 4] >> (8 * (i % 4)));
  std::memcpy(message + 16, "notchk", 6);
  std::memcpy(message + 22, "DORE01", 6);
  std::memcpy(message + 28, "04", 2);
  std::memcpy(message + 30, holder.holder, 24);
  const struct {
    const char* name;
    int at;
    char value;
    int expected;
  } cases[] = {
      {"as issued", 0, 0, 0},
      {"unchecked bytes", 16, 'X', 0},
      {"label", 27, '2', kVerifyFailed},
      {"holder number", 53, '#', kVerifyFailed},
      {"holder number first", 30, '#', kVerifyFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint8_t altered[64];
    std::memcpy(altered, message, 64);
    // A value of 0 leaves the message as issued.
    if (c.value != 0) altered[c.at] = static_cast<std::uint8_t>(c.value);
    Digit sealed[kDigits];
    Seal(altered, holder, sealed);
    OpenedShare opened{};
    const int r = OpenSeal(holder, sealed, "DORE01", opened);
    // Only success against failure is compared, not the failure code.
    EXPECT_EQ(r != 0, c.expected != 0);
    if (r == 0) {
      EXPECT_EQ(opened.number, 4);
      EXPECT_EQ(0, std::memcmp(opened.value, kB.share1, 16));
    }
  }
}

TEST_F(CertificateTest, PoolExhaustionIs45AtEveryPointAndLeavesThePoolClean) {
  const std::size_t before = PoolTop();
  bool verified = false;
  // Holds all but free words of the pool, from zero free upward, until the first amount large
  // enough for verification; every smaller amount must fail with kPoolExhausted.
  for (std::size_t free = 0; !verified && free <= kWorkPoolWords - before; ++free) {
    const std::size_t hold = kWorkPoolWords - before - free;
    ASSERT_NE(PoolTake(hold), nullptr);
    const int r = VerifyCertificate(holder, root.key, root.version, holder.serial);
    // Verification gives back whatever it took, success or not, and every word above the starting
    // top reads zero once the hold is returned.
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
