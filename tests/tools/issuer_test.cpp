/*
 * Checks a freshly created authority and the images issued from it. One authority is created for
 * the whole suite and shared read-only by the fixture tests. The checks cover its Montgomery
 * constants, its root and holder certificates, the sealed built-in share, two-of-five
 * recombination of the secret, and the link key. They also show that checkAuthority catches each
 * kind of single-field damage, that issueImage honours its testing options, and that private files
 * are written owner-only.
 */
#include "tools/keyauthority/issuer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <stdexcept>

#include "tools/keyauthority/gf127.h"
#include "tools/keyauthority/key_image.h"
#include "tools/keyauthority/signing.h"

namespace orbal::keys {
namespace {

// These are the ten unordered pairs of share numbers 1 to 5, in the order the test reads
// builtin.coefficients rows: row j recombines shares kPairs[j][0] and kPairs[j][1].
constexpr int kPairs[10][2] = {{1, 2}, {1, 3}, {1, 4}, {1, 5}, {2, 3}, {2, 4}, {2, 5}, {3, 4}, {3, 5}, {4, 5}};

class Issuer : public ::testing::Test {
 protected:
  // The authority is created once per suite; tests that alter it work on a copy so the shared
  // record stays as created.
  static void SetUpTestSuite() { authority_ = new AuthorityRecord(createAuthority()); }
  static void TearDownTestSuite() { delete authority_; }
  static const AuthorityRecord& authority() { return *authority_; }

 private:
  static inline AuthorityRecord* authority_ = nullptr;
};

TEST_F(Issuer, NewAuthorityKeysAndCertificatesAreConsistent) {
  const AuthorityRecord& a = authority();
  BnCtx ctx = bnCtxNew();
  Bn r = bnNew(), t = bnNew();
  // r = 2^512 is the Montgomery radix R against which N' and R^2 are checked.
  ASSERT_TRUE(BN_set_bit(r.get(), 512));
  for (const CertificateRecord* c : {&a.builtin.root, &a.builtin.holder}) {
    Bn n = bnFromHex(c->n), nprime = bnFromHex(c->nprime), r2 = bnFromHex(c->r2);
    EXPECT_TRUE(BN_is_odd(n.get()));
    // With at most 511 bits, N stays below R.
    EXPECT_LE(BN_num_bits(n.get()), 511);
    // These steps compute (N'·N + 1) mod 2^512, which is zero exactly when N' = −N⁻¹ mod R.
    ASSERT_TRUE(BN_mul(t.get(), nprime.get(), n.get(), ctx.get()));
    ASSERT_TRUE(BN_add_word(t.get(), 1));
    ASSERT_TRUE(BN_nnmod(t.get(), t.get(), r.get(), ctx.get()));
    EXPECT_TRUE(BN_is_zero(t.get())) << "N' . N != -1 mod 2^512";
    // R·R mod N must equal the stored r2.
    ASSERT_TRUE(BN_mod_mul(t.get(), r.get(), r.get(), n.get(), ctx.get()));
    EXPECT_EQ(BN_cmp(t.get(), r2.get()), 0) << "R^2 mod N";
    EXPECT_EQ(c->version, "3");
    EXPECT_EQ(c->holder, a.builtin.root.holder);
  }
  EXPECT_EQ(a.builtin.root.kind, "C");
  EXPECT_EQ(a.builtin.holder.kind, "D");
  EXPECT_EQ(a.rootKey.n, a.builtin.root.n);
  EXPECT_EQ(a.holderKey.n, a.builtin.holder.n);

  Certificate root = certificateFromRecord(a.builtin.root);
  Certificate holder = certificateFromRecord(a.builtin.holder);
  // The root certifies itself and the holder; the holder failing under its own key shows that its
  // signature is the root's.
  EXPECT_TRUE(verifyCertificate(root, root.n.get(), root.e, ctx.get()));
  EXPECT_TRUE(verifyCertificate(holder, root.n.get(), root.e, ctx.get()));
  EXPECT_FALSE(verifyCertificate(holder, holder.n.get(), holder.e, ctx.get()));

  Bn sealed = bnFromHex(a.builtin.sealedShare);
  // Opening the built-in sealed share with the holder's public key yields label DORE01, share
  // number 1, the holder, and the value of share1.
  SealContents s = openSeal(sealed.get(), holder.n.get(), holder.e, ctx.get());
  EXPECT_EQ(s.label, "DORE01");
  EXPECT_EQ(s.number, 1);
  EXPECT_EQ(s.holder, holder.holder);
  EXPECT_EQ(s.value, gfFromHex(a.builtin.share1));
}

TEST_F(Issuer, AnyTwoSharesRecombineToTheSecret) {
  const AuthorityRecord& a = authority();
  Gf127 secret = gfFromHex(a.secret);
  EXPECT_EQ(a.builtin.share1, a.shares[0]);
  for (int j = 0; j < 10; ++j) {
    Gf127 cf = gfFromHex(a.builtin.coefficients[j][0]), cs = gfFromHex(a.builtin.coefficients[j][1]);
    // Addition is XOR in this field, so each row's two coefficients must XOR to 1; the recombined
    // key is cf·share_a + cs·share_b.
    EXPECT_EQ(gfAdd(cf, cs), (Gf127{1, 0})) << "row " << j;
    Gf127 key =
        gfAdd(gfMul(cf, gfFromHex(a.shares[kPairs[j][0] - 1])), gfMul(cs, gfFromHex(a.shares[kPairs[j][1] - 1])));
    EXPECT_EQ(key, secret) << "pair " << kPairs[j][0] << "," << kPairs[j][1];
  }
  // Only shares 2 to 5 (indices 1 to 4) are checked against the secret.
  for (int k = 1; k < 5; ++k) EXPECT_NE(a.shares[k], a.secret) << "share " << k + 1 << " reveals the secret alone";
}

TEST_F(Issuer, LinkKeyIsTheSecretWordsMostSignificantByteFirst) {
  EXPECT_EQ(linkKeyHex("0F0E0D0C0B0A09080706050403020100"), "03020100070605040B0A09080F0E0D0C");
  EXPECT_EQ(authority().linkKey, linkKeyHex(authority().secret));
}

TEST_F(Issuer, CheckFindsEveryKindOfDamage) {
  EXPECT_NO_THROW(checkAuthority(authority()));
  // Sets the last hex digit to '3' if it was '1' and to '1' otherwise, so the value always changes
  // and stays valid hex.
  auto flipLast = [](auto& hex) { hex.back() = hex.back() == '1' ? '3' : '1'; };
  // Each entry damages exactly one thing: a signature, the serial, a Montgomery constant, the
  // sealed or built-in share, a share, a coefficient, a repeated abscissa, the secret, the link
  // key, a private exponent, or a holder key that reuses the root modulus.
  std::function<void(AuthorityRecord&)> damages[] = {
      [&](AuthorityRecord& a) { flipLast(a.builtin.root.signature); },
      [&](AuthorityRecord& a) { flipLast(a.builtin.holder.signature); },
      [&](AuthorityRecord& a) { a.builtin.holder.serial[0] = a.builtin.holder.serial[0] == '1' ? '2' : '1'; },
      [&](AuthorityRecord& a) { flipLast(a.builtin.holder.nprime); },
      [&](AuthorityRecord& a) { flipLast(a.builtin.root.r2); },
      [&](AuthorityRecord& a) { flipLast(a.builtin.sealedShare); },
      [&](AuthorityRecord& a) { flipLast(a.builtin.share1); },
      [&](AuthorityRecord& a) { flipLast(a.shares[3]); },
      [&](AuthorityRecord& a) { flipLast(a.builtin.coefficients[7][0]); },
      [&](AuthorityRecord& a) { a.abscissae[1] = a.abscissae[2]; },
      [&](AuthorityRecord& a) { flipLast(a.secret); },
      [&](AuthorityRecord& a) { a.linkKey[0] = a.linkKey[0] == 'A' ? 'B' : 'A'; },
      [&](AuthorityRecord& a) { flipLast(a.rootKey.d); },
      [&](AuthorityRecord& a) { a.holderKey.n = a.rootKey.n; },
  };
  int i = 0;
  for (const auto& damage : damages) {
    // Copying before damage keeps the suite's shared authority intact for the next case.
    AuthorityRecord a = authority();
    damage(a);
    EXPECT_THROW(checkAuthority(a), std::runtime_error) << "damage " << i;
    ++i;
  }
}

TEST_F(Issuer, ImageCarriesItsShareUnderACertificateOfTheRoot) {
  BnCtx ctx = bnCtxNew();
  Certificate root = certificateFromRecord(authority().builtin.root);
  // Shares 2 to 5 are the ones issueImage accepts; 1 and 6 throw further down.
  for (int k = 2; k <= 5; ++k) {
    IssueOptions o;
    o.share = k;
    IssuedImage issued = issueImage(authority(), o);
    KeyImage image = readKeyImage(issued.text);
    EXPECT_EQ(image.cert.kind, 'D');
    EXPECT_EQ(image.cert.version, '3');
    EXPECT_EQ(image.cert.holder, issued.holder);
    EXPECT_EQ(image.cert.serial, issued.serial);
    // Each issued image has a holder modulus distinct from the root's.
    EXPECT_NE(BN_cmp(image.cert.n.get(), root.n.get()), 0);
    EXPECT_TRUE(verifyCertificate(image.cert, root.n.get(), root.e, ctx.get()));
    SealContents s = openSeal(image.sealed.get(), image.cert.n.get(), image.cert.e, ctx.get());
    // Issued images carry label AMBHO1, unlike the built-in seal's DORE01.
    EXPECT_EQ(s.label, "AMBHO1");
    EXPECT_EQ(s.number, k);
    EXPECT_EQ(s.holder, issued.holder);
    EXPECT_EQ(s.value, gfFromHex(authority().shares[k - 1]));
  }
}

TEST_F(Issuer, TestingOptionsMakeTheFaultAskedFor) {
  BnCtx ctx = bnCtxNew();
  Certificate root = certificateFromRecord(authority().builtin.root);
  IssueOptions o;
  o.share = 2;
  // sealedNumber changes only the number inside the seal; the certificate still verifies under the
  // root.
  o.sealedNumber = 6;
  KeyImage six = readKeyImage(issueImage(authority(), o).text);
  EXPECT_TRUE(verifyCertificate(six.cert, root.n.get(), root.e, ctx.get()));
  EXPECT_EQ(openSeal(six.sealed.get(), six.cert.n.get(), six.cert.e, ctx.get()).number, 6);

  o = IssueOptions{};
  o.label = "AMBHO2";
  KeyImage label = readKeyImage(issueImage(authority(), o).text);
  EXPECT_EQ(openSeal(label.sealed.get(), label.cert.n.get(), label.cert.e, ctx.get()).label, "AMBHO2");

  o = IssueOptions{};
  // foreignRoot makes a certificate the root does not verify, while the seal still opens under the
  // image's own key.
  o.foreignRoot = true;
  KeyImage foreign = readKeyImage(issueImage(authority(), o).text);
  EXPECT_FALSE(verifyCertificate(foreign.cert, root.n.get(), root.e, ctx.get()));
  EXPECT_EQ(openSeal(foreign.sealed.get(), foreign.cert.n.get(), foreign.cert.e, ctx.get()).label, "AMBHO1");

  for (int share : {1, 6}) {
    o = IssueOptions{};
    o.share = share;
    EXPECT_THROW(issueImage(authority(), o), std::runtime_error) << share;
  }
  o = IssueOptions{};
  // A five-character label is refused, whereas AMBHO1 and AMBHO2 have six.
  o.label = "AMBHO";
  EXPECT_THROW(issueImage(authority(), o), std::runtime_error);
}

// writePrivateFile creates the file with mode 0600, refuses an existing file unless asked to
// replace it, and a replaced file ends up 0600 again.
TEST(PrivateFile, WrittenOwnerOnlyAndNeverReplacedUnlessAsked) {
  std::filesystem::path p = std::filesystem::path(::testing::TempDir()) / "private_file_test";
  std::filesystem::remove(p);
  writePrivateFile(p, "first", false);
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_THROW(writePrivateFile(p, "second", false), std::runtime_error);
  EXPECT_EQ(readTextFile(p), "first");
  // Widening the mode first shows that replacing the file restores owner-only permissions.
  ASSERT_EQ(::chmod(p.c_str(), 0644), 0);
  writePrivateFile(p, "2nd", true);
  EXPECT_EQ(readTextFile(p), "2nd");
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::filesystem::remove(p);
}

}  // namespace
}  // namespace orbal::keys
