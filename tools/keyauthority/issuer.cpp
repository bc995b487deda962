/*
 * Builds a key authority, checks it, issues key images from it and writes private files.
 * createAuthority makes a self-signed root key and a holder key certified by the root. It also
 * makes a random secret split into five shares on a line whose value at zero is the secret, with
 * recombination weights for every share pair, and seals share 1 under the holder key.
 * checkAuthority recomputes each of these relations from the record alone. issueImage seals one of
 * shares 2 to 5 under a fresh holder key and reads the written text back before returning it.
 */
#include "tools/keyauthority/issuer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "base/posix_file.h"
#include "tools/keyauthority/gf127.h"
#include "tools/keyauthority/key_image.h"
#include "tools/keyauthority/signing.h"

namespace orbal::keys {

namespace {

constexpr unsigned kRootExponent = 0x11;
constexpr unsigned kHolderExponent = 0x101;
constexpr unsigned kImageExponent = 0x11;

// The ten unordered pairs of share numbers 1 to 5, one-based, in the order used both for the
// coefficient rows written by createAuthority and for the rows checked by checkAuthority.
constexpr int kPairs[10][2] = {{1, 2}, {1, 3}, {1, 4}, {1, 5}, {2, 3}, {2, 4}, {2, 5}, {3, 4}, {3, 5}, {4, 5}};

void require(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error("inconsistent authority: " + what);
}

}  // namespace

// The secret's hex is split into 32-bit words and each is printed as eight uppercase digits with
// leading zeros, so a word 0x1A2B becomes 00001A2B, in the words' own order.
Secret linkKeyHex(std::string_view secretHex) {
  auto words = gfToWords(gfFromHex(secretHex));
  Secret out;
  char buf[12];
  for (std::uint32_t w : words) {
    std::snprintf(buf, sizeof buf, "%08X", unsigned(w));  // most significant byte first
    out += buf;
  }
  wipe(buf, sizeof buf);
  wipe(words.data(), sizeof words);
  return out;
}

AuthorityRecord createAuthority() {
  BnCtx ctx = bnCtxNew();
  KeyPair rootKey = generateKeyPair(kRootExponent, ctx.get());
  KeyPair holderKey = generateKeyPair(kHolderExponent, ctx.get());
  std::string holder = randomDigits(24);

  Certificate root = certificateFor('C', holder, randomDigits(12), rootKey);
  signCertificate(root, rootKey, ctx.get());
  Certificate builtinHolder = certificateFor('D', holder, randomDigits(12), holderKey);
  signCertificate(builtinHolder, rootKey, ctx.get());

  // f(x) = secret + a.x; any two distinct abscissae recover f(0).
  Gf127 secret = randomElement();
  // A zero slope would make every share equal to the secret, so draws repeat until the slope is
  // non-zero.
  Gf127 slope;
  do slope = randomElement();
  while (slope.isZero());
  Gf127 abscissae[5];
  Gf127 shares[5];
  AuthorityRecord a;
  for (int k = 0; k < 5; ++k) {
    // The abscissae are the elements 1 to 5 in the low word, so share k is the line evaluated at k
    // and no abscissa is zero.
    abscissae[k] = Gf127{std::uint64_t(k + 1), 0};
    shares[k] = gfAdd(secret, gfMul(slope, abscissae[k]));
    a.abscissae[k] = gfToHex(abscissae[k]);
    a.shares[k] = gfToHex(shares[k]);
  }
  for (int j = 0; j < 10; ++j) {
    // For row j the weights are xb/(xa+xb) and xa/(xa+xb); weighting the two shares by them gives
    // the secret, as checkAuthority confirms row by row. Row 4, {2, 3}, takes abscissae[1] and
    // abscissae[2].
    Gf127 xa = abscissae[kPairs[j][0] - 1], xb = abscissae[kPairs[j][1] - 1];
    Gf127 sum = gfAdd(xa, xb);
    a.builtin.coefficients[j] = {std::string(gfToHex(gfDiv(xb, sum))), std::string(gfToHex(gfDiv(xa, sum)))};
  }

  a.builtin.root = certificateRecord(root);
  a.builtin.holder = certificateRecord(builtinHolder);
  a.builtin.share1 = a.shares[0];
  // Share 1 is sealed with the built-in label, number 1 and the holder number. The plain share1
  // copy stays beside it so checkAuthority can compare what the seal opens to.
  a.builtin.sealedShare = bnToHex(sealShare(shares[0], kBuiltinLabel, 1, holder, holderKey, ctx.get()).get());
  a.rootKey = keyRecord(rootKey);
  a.holderKey = keyRecord(holderKey);
  a.secret = gfToHex(secret);
  a.linkKey = linkKeyHex(a.secret);
  // The line itself: any two of its points, or its slope and one share, give
  // the secret.
  wipe(&secret, sizeof secret);
  wipe(&slope, sizeof slope);
  wipe(shares, sizeof shares);
  // The finished record passes every check before it is returned, so a fault in generation throws
  // here and never reaches the caller.
  checkAuthority(a);
  return a;
}

void checkAuthority(const AuthorityRecord& a) {
  BnCtx ctx = bnCtxNew();
  Certificate root = certificateFromRecord(a.builtin.root);
  Certificate holder = certificateFromRecord(a.builtin.holder);
  KeyPair rootKey = keyPairFromRecord(a.rootKey, ctx.get());
  KeyPair holderKey = keyPairFromRecord(a.holderKey, ctx.get());

  for (const Certificate* c : {&root, &holder}) {
    // Each stored N' and R^2 must equal the values montgomeryConstants recomputes from that
    // certificate's modulus, so stale or hand-edited constants are caught.
    require(BN_is_odd(c->n.get()) && BN_num_bits(c->n.get()) <= 511, "modulus not odd or not below 2^511");
    Bn nprime, r2;
    montgomeryConstants(c->n.get(), nprime, r2, ctx.get());
    require(BN_cmp(nprime.get(), c->nprime.get()) == 0, "N' does not match the modulus");
    require(BN_cmp(r2.get(), c->r2.get()) == 0, "R^2 mod N does not match the modulus");
    require(c->version == '3', "certificate version is not 3");
  }
  require(BN_cmp(root.n.get(), rootKey.n.get()) == 0 && root.e == rootKey.e, "root certificate is not the root key's");
  require(BN_cmp(holder.n.get(), holderKey.n.get()) == 0 && holder.e == holderKey.e,
          "holder certificate is not the holder key's");
  require(verifyCertificate(root, root.n.get(), root.e, ctx.get()), "root self-signature does not verify");
  require(verifyCertificate(holder, root.n.get(), root.e, ctx.get()),
          "holder certificate does not verify under the root");

  // The private exponents must undo the public ones.
  for (const KeyPair* k : {&rootKey, &holderKey}) {
    // Raising the fixed probe to d and then to e modulo n must give the probe back, or the two
    // exponents do not belong together.
    Bn probe = bnFromWord(0x4F524241), x = bnNew(), back = bnNew(), e = bnFromWord(k->e);
    bnCheck(BN_mod_exp(x.get(), probe.get(), k->d.get(), k->n.get(), ctx.get()), "probe");
    bnCheck(BN_mod_exp(back.get(), x.get(), e.get(), k->n.get(), ctx.get()), "probe");
    require(BN_cmp(back.get(), probe.get()) == 0, "private exponent does not match the public key");
  }

  Bn sealed = bnFromHex(a.builtin.sealedShare);
  SealContents seal = openSeal(sealed.get(), holder.n.get(), holder.e, ctx.get());
  require(seal.label == kBuiltinLabel, "built-in seal label is not DORE01");
  require(seal.number == 1, "built-in seal does not carry share number 1");
  require(seal.holder == holder.holder, "built-in seal holder number differs from the certificate's");
  require(seal.value == gfFromHex(a.builtin.share1), "built-in seal does not open to share 1");
  require(a.builtin.share1 == a.shares[0], "share1 differs from shares.1");

  Gf127 secret = gfFromHex(a.secret);
  for (int j = 0; j < 10; ++j) {
    int ia = kPairs[j][0] - 1, ib = kPairs[j][1] - 1;
    Gf127 xa = gfFromHex(a.abscissae[ia]), xb = gfFromHex(a.abscissae[ib]);
    require(!xa.isZero() && !(xa == xb), "abscissae must be distinct and non-zero");
    Gf127 cf = gfFromHex(a.builtin.coefficients[j][0]), cs = gfFromHex(a.builtin.coefficients[j][1]);
    Gf127 sum = gfAdd(xa, xb);
    // Multiplying back by xa+xb checks each weight without dividing; then the weighted pair of
    // shares must equal the secret itself.
    require(gfMul(cf, sum) == xb && gfMul(cs, sum) == xa, "coefficient row " + std::to_string(j) + " is wrong");
    Gf127 key = gfAdd(gfMul(cf, gfFromHex(a.shares[ia])), gfMul(cs, gfFromHex(a.shares[ib])));
    require(key == secret,
            "shares " + std::to_string(ia + 1) + " and " + std::to_string(ib + 1) + " do not recombine to the secret");
  }
  require(a.linkKey == linkKeyHex(a.secret), "link_key does not match the secret");
}

IssuedImage issueImage(const AuthorityRecord& a, const IssueOptions& o) {
  if (o.share < 2 || o.share > 5) throw std::runtime_error("--share must be 2, 3, 4 or 5");
  // A negative sealedNumber means the share's own number. Otherwise that value, 0 to 99, goes into
  // the seal: share 3 with sealedNumber 7 seals share 3's value under number 7.
  int number = o.sealedNumber < 0 ? o.share : o.sealedNumber;
  if (number < 0 || number > 99) throw std::runtime_error("a share number has two decimal digits");
  if (o.label.size() != 6) throw std::runtime_error("a seal label has 6 characters");
  BnCtx ctx = bnCtxNew();
  // With foreignRoot the certificate is signed by a freshly generated root key that the record
  // does not hold.
  KeyPair signer = o.foreignRoot ? generateKeyPair(kRootExponent, ctx.get()) : keyPairFromRecord(a.rootKey, ctx.get());
  KeyPair holderKey = generateKeyPair(kImageExponent, ctx.get());
  IssuedImage issued;
  issued.holder = randomDigits(24);
  issued.serial = randomDigits(12);
  Certificate cert = certificateFor('D', issued.holder, issued.serial, holderKey);
  signCertificate(cert, signer, ctx.get());
  Bn sealed = sealShare(gfFromHex(a.shares[o.share - 1]), o.label, number, issued.holder, holderKey, ctx.get());
  issued.text = writeKeyImage(sealed.get(), cert);

  // Read back what is about to be handed out: it must verify under the
  // signer and open to what was sealed.
  KeyImage back = readKeyImage(issued.text);
  if (!verifyCertificate(back.cert, signer.n.get(), signer.e, ctx.get()))
    throw std::runtime_error("issued certificate does not verify");
  SealContents seal = openSeal(back.sealed.get(), back.cert.n.get(), back.cert.e, ctx.get());
  if (seal.number != number || seal.label != o.label || seal.holder != issued.holder ||
      !(seal.value == gfFromHex(a.shares[o.share - 1])))
    throw std::runtime_error("issued seal does not open to what was sealed");
  return issued;
}

namespace {

[[noreturn]] void cannotWrite(const std::filesystem::path& path, int errorNumber) {
  throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(errorNumber));
}

void writeAndSync(int fd, std::string_view text, const std::filesystem::path& path) {
  if (const int e = WriteAll(fd, text)) cannotWrite(path, e);
  // Devices and pipes cannot be synced; that is no loss of data.
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) cannotWrite(path, errno);
}

}  // namespace

void writePrivateFile(const std::filesystem::path& path, std::string_view text, bool replace) {
  if (!replace) {
    // O_EXCL makes creation fail with EEXIST if anything already exists at the path, and mode 0600
    // applies from creation.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) throw std::runtime_error(path.string() + " already exists; not replaced");
      cannotWrite(path, errno);
    }
    try {
      // On a failed write or sync, the partial file is closed and removed before the error
      // propagates, so no truncated private file remains.
      writeAndSync(fd, text, path);
    } catch (...) {
      ::close(fd);
      ::unlink(path.c_str());
      throw;
    }
    // A failed close is treated like a failed write: the file is removed and the saved errno is
    // reported.
    if (::close(fd) != 0) {
      const int e = errno;
      ::unlink(path.c_str());
      cannotWrite(path, e);
    }
    return;
  }
  // A replacement goes through a new file moved over the old one, so that
  // a failed write never destroys the image or log that was there.
  TempFile temporary;
  if (!temporary.Create(path.string(), "new", false, 0600)) cannotWrite(path, errno);
  writeAndSync(temporary.fd(), text, path);
  if (!temporary.MoveTo(path.string()))
    throw std::runtime_error("cannot replace " + path.string() + ": " + std::strerror(errno));
  SyncFolderOf(path.string());
}

}  // namespace orbal::keys
