/*
 * Binds a certificate's numbers to pool storage, fills them from built-in constants, and verifies
 * a certificate by comparing a squaring hash of its fields with its signature raised to the key's
 * exponent. OpenSeal first checks the built-in root under its own key, then a holder certificate
 * under the root's key, and only then opens the sealed number with the holder's key. Pool leases
 * are given back at scope exit, so the root's storage is released before the message is decrypted.
 */
#include "lib/src/certificate.h"

#include <cstring>

#include "lib/src/secure_state.h"

namespace brume {

CertificateStorage::CertificateStorage(KeyCertificate& cert)
    : key_(3 * kDigits + 1), signature_(key_.ok() ? kDigits : 0) {
  // On failure every pointer in cert is set to null rather than left pointing at unowned words.
  if (!ok()) {
    cert.key = ModulusKey{nullptr, nullptr, nullptr, nullptr};
    cert.signature = nullptr;
    return;
  }
  Digit* words = key_.get();
  // Layout of the single key lease: N', N, R^2 mod N, then the one-digit exponent at word 3n, 97
  // words with kDigits 32.
  cert.key.montgomery = words;
  cert.key.modulus = words + kDigits;
  cert.key.rSquared = words + 2 * kDigits;
  cert.key.exponent = words + 3 * kDigits;
  cert.signature = signature_.get();
}

void BuildCertificate(KeyCertificate& cert, const BuiltinCertificate& from) {
  cert.kind = from.kind;
  std::memcpy(cert.holder, from.holder, sizeof cert.holder);
  std::memcpy(cert.serial, from.serial, sizeof cert.serial);
  cert.version = from.version;
  Copy(cert.key.montgomery, from.montgomery, kDigits);
  Copy(cert.key.modulus, from.modulus, kDigits);
  Copy(cert.key.rSquared, from.rSquared, kDigits);
  cert.key.exponent[0] = from.exponent;
  Copy(cert.signature, from.signature, kDigits);
}

namespace {

// Numbers go into the hashed block most significant digit first, each digit
// high byte first.
void PutNumber(std::uint8_t* at, const Digit* number) {
  for (int i = 0; i < kDigits; ++i) {
    const Digit d = number[kDigits - 1 - i];
    at[2 * i] = static_cast<std::uint8_t>(d >> 8);
    at[2 * i + 1] = static_cast<std::uint8_t>(d);
  }
}

}  // namespace

// Block layout: byte 0 fixed, kind, holder at 2..25, serial at 26..37, N at 38..101, exponent high
// byte first at 102..103, version at 104, N' at 105..168, R^2 at 169..232, then 23 bytes of 0xFF
// up to 256.
int SquaringHash(const KeyCertificate& cert, const ModulusKey& key, Digit* out) {
  std::uint8_t block[256];
  block[0] = 0xE8;
  block[1] = static_cast<std::uint8_t>(cert.kind);
  std::memcpy(block + 2, cert.holder, 24);
  std::memcpy(block + 26, cert.serial, 12);
  PutNumber(block + 38, cert.key.modulus);
  block[102] = static_cast<std::uint8_t>(cert.key.exponent[0] >> 8);
  block[103] = static_cast<std::uint8_t>(cert.key.exponent[0]);
  block[104] = static_cast<std::uint8_t>(cert.version);
  PutNumber(block + 105, cert.key.montgomery);
  PutNumber(block + 169, cert.key.rSquared);
  std::memset(block + 233, 0xFF, 23);

  // The squaring key reuses key's numbers with exponent 2, so each ModPow below squares modulo N.
  PoolLease squaringKeyWords(3 * kDigits + 1);
  if (!squaringKeyWords.ok()) return kPoolExhausted;
  PoolLease xWords(kDigits);
  if (!xWords.ok()) return kPoolExhausted;
  Digit* keyWords = squaringKeyWords.get();
  ModulusKey squaring{keyWords, keyWords + kDigits, keyWords + 2 * kDigits, keyWords + 3 * kDigits};
  Copy(squaring.montgomery, key.montgomery, kDigits);
  Copy(squaring.modulus, key.modulus, kDigits);
  Copy(squaring.rSquared, key.rSquared, kDigits);
  squaring.exponent[0] = 2;

  Digit* x = xWords.get();
  // Eight slices of 32 bytes cover the 256-byte block; byte 0x3A becomes digit 0xF0F0 | 0x0300 |
  // 0x000A = 0xF3FA.
  for (int slice = 0; slice < 8; ++slice) {
    const std::uint8_t* bytes = block + 32 * slice;
    // Byte 0 of the slice is the most significant digit; each nibble of a
    // byte sits under a nibble 0xF.
    for (int i = 0; i < kDigits; ++i) {
      const std::uint8_t b = bytes[i];
      x[kDigits - 1 - i] = static_cast<Digit>(0xF0F0 | ((b >> 4) << 8) | (b & 0x0F));
    }
    // From the second slice on, the previous slice's square is XORed in, chaining all eight into
    // out.
    if (slice > 0) {
      for (int i = 0; i < kDigits; ++i) x[i] ^= out[i];
    }
    while (Compare(x, key.modulus, kDigits) > 0) (void)Subtract(x, x, key.modulus, 0, kDigits);
    const int r = ModPow(squaring, x, out, kDigits);
    if (r != 0) return r;
  }
  return 0;
}

int VerifyCertificate(const KeyCertificate& cert, const ModulusKey& key, char expectedVersion,
                      const char expectedSerial[12]) {
  // The version is checked before any arithmetic; the serial is compared only after the signature
  // matches.
  if (cert.version != expectedVersion) return kVerifyFailed;
  PoolLease hashWords(kDigits);
  if (!hashWords.ok()) return kPoolExhausted;
  PoolLease signedWords(kDigits);
  if (!signedWords.ok()) return kPoolExhausted;
  int r = SquaringHash(cert, key, hashWords.get());
  if (r != 0) return r;
  // The signature raised to key's exponent modulo N must equal the hash digit for digit.
  r = ModPow(key, cert.signature, signedWords.get(), kDigits);
  if (r != 0) return r;
  if (Compare(hashWords.get(), signedWords.get(), kDigits) != 0) return kVerifyFailed;
  if (std::memcmp(cert.serial, expectedSerial, 12) != 0) return kVerifyFailed;
  return 0;
}

namespace {

// The share number is two characters read as a decimal number in the usual
// way: leading blanks, an optional sign, digits up to the first non-digit.
std::int16_t ReadShareNumber(const std::uint8_t text[2]) {
  // Examples: " 7" gives 7, "-3" gives -3, "12" gives 12, "ab" gives 0.
  int i = 0;
  while (i < 2 && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < 2 && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int value = 0;
  for (; i < 2 && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + (text[i] - '0');
  return static_cast<std::int16_t>(negative ? -value : value);
}

int OpenWithChain(const KeyCertificate& d, const Digit* sealed, const char label[6], OpenedShare& out) {
  {
    // The root is rebuilt and checked at every opening.
    KeyCertificate root{};
    CertificateStorage rootStorage(root);
    if (!rootStorage.ok()) return kPoolExhausted;
    BuildCertificate(root, BuiltinMaterialInUse().root);
    // The root must verify under its own key, version and serial.
    int r = VerifyCertificate(root, root.key, root.version, root.serial);
    if (r != 0) return r;
    if (d.kind != 'D' || d.version != '3') return kVerifyFailed;
    // d must carry the root's version, so success needs both versions to be '3'; d's own serial is
    // what it is compared with.
    r = VerifyCertificate(d, root.key, root.version, d.serial);
    if (r != 0) return r;
  }

  PoolLease messageWords(kDigits);
  if (!messageWords.ok()) return kPoolExhausted;
  const int r = ModPow(d.key, sealed, messageWords.get(), kDigits);
  if (r != 0) return r;
  // M as 64 bytes, low byte of digit 0 first.
  std::uint8_t m[64];
  for (int i = 0; i < kDigits; ++i) {
    m[2 * i] = static_cast<std::uint8_t>(messageWords.get()[i]);
    m[2 * i + 1] = static_cast<std::uint8_t>(messageWords.get()[i] >> 8);
  }
  int result = 0;
  // Inside M, the label occupies bytes 22..27, the share number 28..29 and the holder 30..53; both
  // label and holder must match before anything is taken out.
  if (std::memcmp(m + 30, d.holder, 24) != 0 || std::memcmp(m + 22, label, 6) != 0) {
    result = kVerifyFailed;
  } else {
    for (int w = 0; w < 4; ++w) {
      // The share value is bytes 0..15, little-endian per word: m[0..3] = 01 02 03 04 gives
      // 0x04030201.
      out.value[w] = std::uint32_t{m[4 * w]} | (std::uint32_t{m[4 * w + 1]} << 8) |
                     (std::uint32_t{m[4 * w + 2]} << 16) | (std::uint32_t{m[4 * w + 3]} << 24);
    }
    out.number = ReadShareNumber(m + 28);
  }
  // M is wiped on both the failing and the succeeding path.
  Wipe(m, sizeof m);
  return result;
}

}  // namespace

int OpenSeal(const KeyCertificate& d, const Digit* sealed, const char label[6], OpenedShare& out) {
  const int r = OpenWithChain(d, sealed, label, out);
  // Any non-zero result, pool exhaustion included, leaves out wiped.
  if (r != 0) Wipe(&out, sizeof out);
  return r;
}

}  // namespace brume
