/*
 * Tests the key authority's signing code against OpenSSL and against small models of its own. A
 * single fixture shares one big-number context and one root key pair across all tests, because key
 * generation is slow. Each test then builds a fresh certificate from that root, or a second key
 * pair, and checks one property: the key form, the hash, signature checks, the seal layout,
 * sealing round trips, record round trips and random digits.
 */
#include "tools/keyauthority/signing.h"

#include <gtest/gtest.h>

#include <functional>

namespace orbal::keys {
namespace {

// Suite-level state is held through raw static pointers. SetUpTestSuite must create the context
// before the key pair, since generateKeyPair uses it. TearDownTestSuite releases them in the
// reverse order.
class Signing : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ctx_ = new BnCtx(bnCtxNew());
    root_ = new KeyPair(generateKeyPair(0x11, ctx()));
  }
  static void TearDownTestSuite() {
    delete root_;
    delete ctx_;
  }
  static BN_CTX* ctx() { return ctx_->get(); }
  static const KeyPair& root() { return *root_; }

  // Returns a holder certificate ('D') under the root. Each call re-signs a new copy, so a test
  // can alter it without touching other tests.
  static Certificate signedCertificate() {
    Certificate c = certificateFor('D', "123456789012345678901234", "000000000042", root());
    signCertificate(c, root(), ctx());
    return c;
  }

 private:
  static inline BnCtx* ctx_ = nullptr;
  static inline KeyPair* root_ = nullptr;
};

// The form is checked against its definitions. The modulus is odd with exactly 511 bits. N'
// satisfies N'·N ≡ −1 mod R, with R = 2^512. r2 equals R² mod N. d inverts e.
TEST_F(Signing, KeyPairsHaveTheFormTheLibraryNeeds) {
  const KeyPair& k = root();
  EXPECT_EQ(BN_num_bits(k.n.get()), 511);
  EXPECT_TRUE(BN_is_odd(k.n.get()));
  Bn r = bnNew(), t = bnNew();
  // R = 2^512 is built by setting bit 512 of zero.
  ASSERT_TRUE(BN_set_bit(r.get(), 512));
  // N' . N = -1 mod 2^512
  ASSERT_TRUE(BN_mul(t.get(), k.nprime.get(), k.n.get(), ctx()));
  ASSERT_TRUE(BN_add_word(t.get(), 1));
  ASSERT_TRUE(BN_nnmod(t.get(), t.get(), r.get(), ctx()));
  EXPECT_TRUE(BN_is_zero(t.get()));
  // R^2 mod N, by multiplying back: (R^2 mod N) = R . R mod N
  ASSERT_TRUE(BN_mod_mul(t.get(), r.get(), r.get(), k.n.get(), ctx()));
  EXPECT_EQ(BN_cmp(t.get(), k.r2.get()), 0);
  // d undoes e
  Bn m = bnFromHex("123456789ABCDEF"), c = bnNew(), back = bnNew(), e = bnFromWord(k.e);
  ASSERT_TRUE(BN_mod_exp(c.get(), m.get(), k.d.get(), k.n.get(), ctx()));
  ASSERT_TRUE(BN_mod_exp(back.get(), c.get(), e.get(), k.n.get(), ctx()));
  EXPECT_EQ(BN_cmp(back.get(), m.get()), 0);
  // The generator must reject an even exponent and one that needs 17 bits.
  EXPECT_THROW(generateKeyPair(0x10, ctx()), std::runtime_error);
  EXPECT_THROW(generateKeyPair(0x10001, ctx()), std::runtime_error);
}

// With N = 2^16 + 1, a number of 16-bit digits is congruent to the
// alternating sum of its digits, which gives a second, digit-level model of
// SquaringHash to check the big-number one against.
TEST_F(Signing, SquaringHashMatchesADigitLevelModel) {
  // The expected values pin a few bytes of the hash input block, the certificate kind and a holder
  // digit among them, without modelling the rest.
  Certificate c = signedCertificate();
  auto block = squaringHashBlock(c);
  EXPECT_EQ(block[0], 0xE8);
  EXPECT_EQ(block[1], 'D');
  EXPECT_EQ(block[104], '3');
  EXPECT_EQ(block[233], 0xFF);
  EXPECT_EQ(block[255], 0xFF);

  const std::uint64_t n = 65537;
  std::uint64_t h = 0;
  // The 256-byte block is processed as 8 slices of 32 bytes, each hashed into 32 digits of 16
  // bits.
  for (int slice = 0; slice < 8; ++slice) {
    std::uint64_t digits[32];
    for (int j = 0; j < 32; ++j) {
      unsigned b = block[32 * slice + j];
      // Each byte splits into two nibbles placed in a 0xF0F0 frame: 0x3A becomes 0xF3FA. Byte j
      // lands in digit 31−j, so the first byte is the most significant.
      digits[31 - j] = 0xF0F0 | ((b >> 4) << 8) | (b & 0x0F);
    }
    // From the second slice on, the previous hash is XORed into the two lowest digits, chaining
    // the slices.
    if (slice > 0) {
      digits[0] ^= h & 0xFFFF;
      digits[1] ^= h >> 16;
    }
    std::uint64_t x = 0;
    // Since 2^16 ≡ −1 mod 65537, digit i contributes +d or −d as i is even or odd. Each digit is
    // below n, so n − d never underflows.
    for (int i = 0; i < 32; ++i) x = (x + (i % 2 ? n - digits[i] % n : digits[i])) % n;
    h = x * x % n;
  }
  Bn modulus = bnFromWord(n);
  Bn hash = squaringHash(c, modulus.get(), ctx());
  EXPECT_EQ(BN_get_word(hash.get()), h);
}

// The root must verify, a different key must not, and every field covered by the signature must be
// bound. That includes nprime and r2, which a verifier could recompute from n.
TEST_F(Signing, SignatureVerifiesAndAnyChangedFieldBreaksIt) {
  Certificate good = signedCertificate();
  EXPECT_TRUE(verifyCertificate(good, root().n.get(), root().e, ctx()));
  KeyPair other = generateKeyPair(0x11, ctx());
  EXPECT_FALSE(verifyCertificate(good, other.n.get(), other.e, ctx()));

  std::function<void(Certificate&)> changes[] = {
      [](Certificate& c) { c.kind = 'C'; },
      [](Certificate& c) { c.holder[23] ^= 1; },
      [](Certificate& c) { c.serial[0] ^= 1; },
      [](Certificate& c) { c.version = '4'; },
      [](Certificate& c) { BN_add_word(c.n.get(), 2); },
      [](Certificate& c) { c.e = 0x101; },
      [](Certificate& c) { BN_add_word(c.nprime.get(), 1); },
      [](Certificate& c) { BN_sub_word(c.r2.get(), 1); },
      [](Certificate& c) { BN_add_word(c.signature.get(), 1); },
  };
  int i = 0;
  for (const auto& change : changes) {
    Certificate c = signedCertificate();
    change(c);
    EXPECT_FALSE(verifyCertificate(c, root().n.get(), root().e, ctx())) << "change " << i;
    ++i;
  }
}

// The 64-byte message layout is checked. The 16 field bytes (lo word, then hi) come first, then a
// 6-byte spare, a 6-byte label, a two-digit decimal number, the 24-character holder and 10 zero
// bytes. A 5-character label, or a number that needs three digits, must throw.
TEST_F(Signing, SealMessageLayout) {
  Gf127 v{0x0807060504030201ull, 0x100F0E0D0C0B0A09ull};
  auto m = sealMessage(v, "spare!", "AMBHO1", 3, "ABCDEFGHIJKLMNOPQRSTUVWX");
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], i + 1) << i;  // words LS first, each little-endian
  EXPECT_EQ(std::string(m.begin() + 16, m.begin() + 22), "spare!");
  EXPECT_EQ(std::string(m.begin() + 22, m.begin() + 28), "AMBHO1");
  EXPECT_EQ(std::string(m.begin() + 28, m.begin() + 30), "03");
  EXPECT_EQ(std::string(m.begin() + 30, m.begin() + 54), "ABCDEFGHIJKLMNOPQRSTUVWX");
  for (int i = 54; i < 64; ++i) EXPECT_EQ(m[i], 0) << i;
  EXPECT_THROW(sealMessage(v, "spare!", "AMBHO", 3, "ABCDEFGHIJKLMNOPQRSTUVWX"), std::runtime_error);
  EXPECT_THROW(sealMessage(v, "spare!", "AMBHO1", 100, "ABCDEFGHIJKLMNOPQRSTUVWX"), std::runtime_error);
}

// The random element keeps bit 127 clear. Opening a seal with a different key yields a label that
// differs from the sealed one.
TEST_F(Signing, SealOpensOnlyUnderItsOwnKey) {
  Gf127 v = randomElement();
  EXPECT_EQ(v.hi >> 63, 0u);
  Bn sealed = sealShare(v, "AMBHO1", 4, "123456789012345678901234", root(), ctx());
  SealContents s = openSeal(sealed.get(), root().n.get(), root().e, ctx());
  EXPECT_EQ(s.value, v);
  EXPECT_EQ(s.label, "AMBHO1");
  EXPECT_EQ(s.number, 4);
  EXPECT_EQ(s.holder, "123456789012345678901234");
  KeyPair other = generateKeyPair(0x11, ctx());
  EXPECT_NE(openSeal(sealed.get(), other.n.get(), other.e, ctx()).label, "AMBHO1");
}

// A certificate read back from its record still verifies. A key pair rebuilt from its record
// recomputes the same nprime and r2.
TEST_F(Signing, RecordsRoundTrip) {
  Certificate c = signedCertificate();
  Certificate back = certificateFromRecord(certificateRecord(c));
  EXPECT_TRUE(verifyCertificate(back, root().n.get(), root().e, ctx()));
  EXPECT_EQ(back.holder, c.holder);
  KeyPair k = keyPairFromRecord(keyRecord(root()), ctx());
  EXPECT_EQ(BN_cmp(k.nprime.get(), root().nprime.get()), 0);
  EXPECT_EQ(BN_cmp(k.r2.get(), root().r2.get()), 0);
}

TEST(RandomDigits, DecimalOfTheAskedLength) {
  std::string d = randomDigits(24);
  EXPECT_EQ(d.size(), 24u);
  EXPECT_EQ(d.find_first_not_of("0123456789"), std::string::npos);
  // Two independent 24-digit draws are expected to differ.
  EXPECT_NE(randomDigits(24), d);
}

}  // namespace
}  // namespace orbal::keys
