/*
 * Does the authority's public-key arithmetic on OpenSSL big numbers, for 511-bit moduli with
 * Montgomery constants for R = 2^512. certificateFor copies a key pair's public half with a zero
 * signature. signCertificate replaces that signature with the certificate's SquaringHash raised to
 * the signer's d, and verifyCertificate compares the hash with the signature raised to e.
 * sealShare packs a field value, label, two-digit number and holder into 64 little-endian bytes
 * and raises them to d; openSeal raises by e and reads the same offsets back. The record functions
 * convert all of these to and from the manifest's hexadecimal text.
 */
#include "tools/keyauthority/signing.h"

#include <openssl/rand.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace orbal::keys {

namespace {

// Sets one bit of a zero number, giving 2^bits: 2^512 is R, and 2^1024 is R^2 before reduction.
Bn powerOfTwo(int bits) {
  Bn b = bnNew();
  bnCheck(BN_set_bit(b.get(), bits), "set bit");
  return b;
}

}  // namespace

void montgomeryConstants(const BIGNUM* n, Bn& nprime, Bn& r2, BN_CTX* ctx) {
  Bn r = powerOfTwo(512);
  // The inverse of N modulo 2^512 exists only for odd N; subtracting it from R gives N' = -N^-1
  // mod R.
  Bn inverse(BN_mod_inverse(nullptr, n, r.get(), ctx));
  if (!inverse) throw std::runtime_error("modulus is not invertible modulo 2^512 (even?)");
  nprime = bnNew();
  bnCheck(BN_sub(nprime.get(), r.get(), inverse.get()), "N'");
  Bn r2full = powerOfTwo(1024);
  r2 = bnNew();
  bnCheck(BN_mod(r2.get(), r2full.get(), n, ctx), "R^2 mod N");
}

KeyPair generateKeyPair(unsigned e, BN_CTX* ctx) {
  // e must be odd and between 3 and 0xFFFF, so that it fits the two bytes the hash block gives it.
  if (e < 3 || e > 0xFFFF || e % 2 == 0) throw std::runtime_error("public exponent must be odd and below 65536");
  Bn exponent = bnFromWord(e);
  for (;;) {
    // OpenSSL sets the top two bits of each prime, so a 256-bit p and a
    // 255-bit q give a product of exactly 511 bits: below 2^511, as the
    // library's reduction needs, and never shorter than 510 bits.
    Bn p = bnSecureNew(), q = bnSecureNew();
    bnCheck(BN_generate_prime_ex(p.get(), 256, 0, nullptr, nullptr, nullptr), "prime p");
    bnCheck(BN_generate_prime_ex(q.get(), 255, 0, nullptr, nullptr, nullptr), "prime q");
    KeyPair key;
    key.n = bnNew();
    bnCheck(BN_mul(key.n.get(), p.get(), q.get(), ctx), "N");
    // Enforces the exactly-511-bit rule on N itself; any other length draws both primes again.
    if (BN_num_bits(key.n.get()) != 511) continue;
    Bn p1 = bnCopy(p.get()), q1 = bnCopy(q.get()), phi = bnSecureNew();
    bnCheck(BN_sub_word(p1.get(), 1) && BN_sub_word(q1.get(), 1), "p-1, q-1");
    bnCheck(BN_mul(phi.get(), p1.get(), q1.get(), ctx), "phi");
    key.d = bnSecureNew();
    // No inverse when e shares a factor with phi: draw new primes.
    if (!BN_mod_inverse(key.d.get(), exponent.get(), phi.get(), ctx)) continue;
    key.e = e;
    montgomeryConstants(key.n.get(), key.nprime, key.r2, ctx);
    return key;
  }
}

// The signature starts as zero; signCertificate must run before the certificate is recorded or
// verified.
Certificate certificateFor(char kind, const std::string& holder, const std::string& serial, const KeyPair& key) {
  if (holder.size() != 24 || serial.size() != 12)
    throw std::runtime_error("holder number must be 24 characters and serial 12");
  Certificate c;
  c.kind = kind;
  c.holder = holder;
  c.serial = serial;
  c.version = '3';
  c.n = bnCopy(key.n.get());
  c.e = key.e;
  c.nprime = bnCopy(key.nprime.get());
  c.r2 = bnCopy(key.r2.get());
  c.signature = bnNew();
  return c;
}

// Lays out 256 bytes, eight slices of 32: a fixed first byte, then kind, holder at 2, serial at
// 26, N at 38, e big-endian at 102, version at 104, N' at 105, R^2 at 169, and 0xFF padding from
// 233. It copies 24 bytes of holder and 12 of serial, the lengths squaringHash checks before
// calling it.
std::array<unsigned char, 256> squaringHashBlock(const Certificate& cert) {
  std::array<unsigned char, 256> block{};
  block[0] = 0xE8;
  block[1] = static_cast<unsigned char>(cert.kind);
  std::memcpy(&block[2], cert.holder.data(), 24);
  std::memcpy(&block[26], cert.serial.data(), 12);
  auto n = bnToBytes64(cert.n.get());
  std::memcpy(&block[38], n.data(), 64);
  block[102] = static_cast<unsigned char>(cert.e >> 8);
  block[103] = static_cast<unsigned char>(cert.e);
  block[104] = static_cast<unsigned char>(cert.version);
  auto nprime = bnToBytes64(cert.nprime.get());
  std::memcpy(&block[105], nprime.data(), 64);
  auto r2 = bnToBytes64(cert.r2.get());
  std::memcpy(&block[169], r2.data(), 64);
  for (int i = 233; i < 256; ++i) block[i] = 0xFF;
  return block;
}

Bn squaringHash(const Certificate& cert, const BIGNUM* modulus, BN_CTX* ctx) {
  if (cert.holder.size() != 24 || cert.serial.size() != 12) throw std::runtime_error("malformed certificate");
  auto block = squaringHashBlock(cert);
  std::array<unsigned char, 64> h{};
  Bn x = bnNew(), squared = bnNew();
  for (int slice = 0; slice < 8; ++slice) {
    // Each byte spreads into one 16-bit digit with its nibbles under 0xF
    // nibbles; the first byte of the slice is the most significant digit.
    std::array<unsigned char, 64> expanded{};
    for (int j = 0; j < 32; ++j) {
      unsigned char b = block[32 * slice + j];
      // Example: the byte 0x3A gives the two bytes F3 FA.
      expanded[2 * j] = static_cast<unsigned char>(0xF0 | (b >> 4));
      expanded[2 * j + 1] = static_cast<unsigned char>(0xF0 | (b & 0x0F));
    }
    // From the second slice on, the previous square's 64 bytes are mixed in by XOR, chaining every
    // slice into the result, which is the last square.
    if (slice > 0)
      for (int j = 0; j < 64; ++j) expanded[j] ^= h[j];
    bnCheck(BN_bin2bn(expanded.data(), 64, x.get()) != nullptr, "expand");
    // The library brings X to at most N by subtraction before squaring in
    // Montgomery form; the square modulo N is the same either way.
    bnCheck(BN_mod_sqr(squared.get(), x.get(), modulus, ctx), "square");
    h = bnToBytes64(squared.get());
  }
  return squared;
}

void signCertificate(Certificate& cert, const KeyPair& signer, BN_CTX* ctx) {
  // The hash depends on the modulus it is squared under, so signing uses the signer's N, and
  // verification must be given that same N.
  Bn h = squaringHash(cert, signer.n.get(), ctx);
  BN_MONT_CTX* mont = BN_MONT_CTX_new();
  if (!mont) throw std::runtime_error("out of memory");
  // Computes h^d mod N in constant time, since d is private; the Montgomery context is freed
  // before any failure is reported.
  int ok = BN_MONT_CTX_set(mont, signer.n.get(), ctx) &&
           BN_mod_exp_mont_consttime(cert.signature.get(), h.get(), signer.d.get(), signer.n.get(), ctx, mont);
  BN_MONT_CTX_free(mont);
  bnCheck(ok, "signature");
}

bool verifyCertificate(const Certificate& cert, const BIGNUM* n, unsigned e, BN_CTX* ctx) {
  Bn h = squaringHash(cert, n, ctx);
  Bn s = bnNew();
  Bn exponent = bnFromWord(e);
  bnCheck(BN_mod_exp(s.get(), cert.signature.get(), exponent.get(), n, ctx), "verify");
  return BN_cmp(s.get(), h.get()) == 0;
}

std::array<unsigned char, 64> sealMessage(Gf127 value, const std::string& spare, const std::string& label, int number,
                                          const std::string& holder) {
  if (spare.size() != 6 || label.size() != 6 || holder.size() != 24 || number < 0 || number > 99)
    throw std::runtime_error("seal fields of the wrong size");
  std::array<unsigned char, 64> m{};  // bytes 54-63 stay zero, which keeps M below N
  auto words = gfToWords(value);
  // Each of the four 32-bit words goes low byte first, so value fills bytes 0 to 15 in
  // little-endian order; spare takes bytes 16 to 21.
  for (int w = 0; w < 4; ++w)
    for (int b = 0; b < 4; ++b) m[4 * w + b] = static_cast<unsigned char>(words[w] >> (8 * b));
  std::memcpy(&m[16], spare.data(), 6);
  std::memcpy(&m[22], label.data(), 6);
  m[28] = static_cast<unsigned char>('0' + number / 10);
  m[29] = static_cast<unsigned char>('0' + number % 10);
  std::memcpy(&m[30], holder.data(), 24);
  return m;
}

Bn sealShare(Gf127 value, const std::string& label, int number, const std::string& holder, const KeyPair& key,
             BN_CTX* ctx) {
  Bn m = bnSecureNew();
  auto bytes = sealMessage(value, "ORBAL ", label, number, holder);
  // BN_lebin2bn reads the bytes least significant first, matching their packing; the plain copy is
  // cleansed whether or not the read succeeded.
  bool read = BN_lebin2bn(bytes.data(), 64, m.get()) != nullptr;
  OPENSSL_cleanse(bytes.data(), bytes.size());
  if (!read) throw std::runtime_error("out of memory");
  if (BN_cmp(m.get(), key.n.get()) >= 0) throw std::runtime_error("seal message not below the modulus");
  // The seal opens with the public key, so it is as private as the share.
  Bn c = bnSecureNew();
  BN_MONT_CTX* mont = BN_MONT_CTX_new();
  if (!mont) throw std::runtime_error("out of memory");
  int ok = BN_MONT_CTX_set(mont, key.n.get(), ctx) &&
           BN_mod_exp_mont_consttime(c.get(), m.get(), key.d.get(), key.n.get(), ctx, mont);
  BN_MONT_CTX_free(mont);
  bnCheck(ok, "seal");
  return c;
}

SealContents openSeal(const BIGNUM* sealed, const BIGNUM* n, unsigned e, BN_CTX* ctx) {
  Bn m = bnSecureNew(), exponent = bnFromWord(e);
  // m = sealed^e mod N, written back as 64 little-endian bytes, so the offsets below are the ones
  // sealMessage used.
  bnCheck(BN_mod_exp(m.get(), sealed, exponent.get(), n, ctx), "open seal");
  std::array<unsigned char, 64> bytes{};
  bnCheck(BN_bn2lebinpad(m.get(), bytes.data(), 64) == 64, "open seal");
  SealContents s;
  std::uint64_t lo = 0, hi = 0;
  // Bytes 0 to 7 give lo and bytes 8 to 15 give hi, each with its first byte least significant;
  // the spare bytes 16 to 21 are not read.
  for (int i = 7; i >= 0; --i) {
    lo = lo << 8 | bytes[i];
    hi = hi << 8 | bytes[8 + i];
  }
  s.value = {lo, hi};
  s.label.assign(reinterpret_cast<const char*>(&bytes[22]), 6);
  unsigned char d1 = bytes[28], d0 = bytes[29];
  // "07" gives 7, while a pair such as "A7" gives -1.
  s.number = (d1 >= '0' && d1 <= '9' && d0 >= '0' && d0 <= '9') ? (d1 - '0') * 10 + (d0 - '0') : -1;
  s.holder.assign(reinterpret_cast<const char*>(&bytes[30]), 24);
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return s;
}

std::string randomDigits(std::size_t count) {
  std::string out;
  while (out.size() < count) {
    unsigned char b[32];
    // Bytes 250 to 255 are dropped, so each digit comes from 25 byte values: 249 gives '9', 252
    // gives nothing, and another 32 bytes are drawn when a batch runs out.
    bnCheck(RAND_bytes(b, sizeof b), "random");
    for (unsigned char v : b)
      if (v < 250 && out.size() < count) out += char('0' + v % 10);  // 250 keeps the digits uniform
  }
  return out;
}

Gf127 randomElement() {
  unsigned char b[16];
  bnCheck(RAND_priv_bytes(b, sizeof b), "random");
  Gf127 g;
  for (int i = 7; i >= 0; --i) {
    g.lo = g.lo << 8 | b[i];
    g.hi = g.hi << 8 | b[8 + i];
  }
  OPENSSL_cleanse(b, sizeof b);
  // Clearing bit 63 of hi keeps the element below 2^127, while the other 127 bits stay uniform.
  g.hi &= ~(std::uint64_t(1) << 63);
  return g;
}

CertificateRecord certificateRecord(const Certificate& c) {
  char e[8];
  std::snprintf(e, sizeof e, "%X", c.e);
  return {std::string(1, c.kind),
          c.holder,
          c.serial,
          std::string(1, c.version),
          std::string(bnToHex(c.n.get())),
          e,
          std::string(bnToHex(c.nprime.get())),
          std::string(bnToHex(c.r2.get())),
          std::string(bnToHex(c.signature.get()))};
}

Certificate certificateFromRecord(const CertificateRecord& r) {
  Certificate c;
  // at(0) throws std::out_of_range on an empty kind or version, and std::stoul throws on e text
  // with no hex digit.
  c.kind = r.kind.at(0);
  c.holder = r.holder;
  c.serial = r.serial;
  c.version = r.version.at(0);
  c.n = bnFromHex(r.n);
  c.e = unsigned(std::stoul(r.e, nullptr, 16));
  c.nprime = bnFromHex(r.nprime);
  c.r2 = bnFromHex(r.r2);
  c.signature = bnFromHex(r.signature);
  return c;
}

KeyRecord keyRecord(const KeyPair& k) {
  char e[8];
  std::snprintf(e, sizeof e, "%X", k.e);
  KeyRecord r;
  r.n = bnToHex(k.n.get());
  r.e = e;
  r.d = bnToHex(k.d.get());
  return r;
}

KeyPair keyPairFromRecord(const KeyRecord& r, BN_CTX* ctx) {
  KeyPair k;
  k.n = bnFromHex(r.n);
  k.e = unsigned(std::stoul(r.e, nullptr, 16));
  // Only n, e and d are stored. d is read into secure memory and marked for constant-time use, and
  // N' and R^2 are recomputed from n.
  k.d = bnSecretFromHex(r.d);
  BN_set_flags(k.d.get(), BN_FLG_CONSTTIME);
  montgomeryConstants(k.n.get(), k.nprime, k.r2, ctx);
  return k;
}

}  // namespace orbal::keys
