#pragma once
// Certificates, their squaring hash and verification, and sealed shares.
#include <cstddef>
#include <cstdint>

#include "lib/src/bignum.h"
#include "lib/src/builtin_material.h"
#include "lib/src/work_pool.h"

namespace brume {

constexpr int kDigits = 32;  // every number of a key image: 512 bits
constexpr int kVerifyFailed = 44;

struct KeyCertificate {
  char kind;
  char holder[24];
  char serial[12];
  char version;
  ModulusKey key;    // pool words
  Digit* signature;  // pool words
};

// Pool storage of one certificate's numbers: the key's 3n + 1 words taken
// together, then the signature.
class CertificateStorage {
 public:
  explicit CertificateStorage(KeyCertificate& cert);
  bool ok() const { return key_.ok() && signature_.ok(); }

 private:
  PoolLease key_;
  PoolLease signature_;
};

// Copies built-in constants into a certificate whose storage is bound.
void BuildCertificate(KeyCertificate& cert, const BuiltinCertificate& from);

// out (n digits) = the squaring hash of cert under key's modulus.
// 0, or kPoolExhausted.
int SquaringHash(const KeyCertificate& cert, const ModulusKey& key, Digit* out);

// 0 if correct, kVerifyFailed if not, kPoolExhausted when the pool runs out.
int VerifyCertificate(const KeyCertificate& cert, const ModulusKey& key, char expectedVersion,
                      const char expectedSerial[12]);

struct OpenedShare {
  std::uint32_t value[4];
  std::int16_t number;
};

// Opens sealed (n digits) under holder certificate d, checking the chain to
// the built-in root and the label. 0 on success; non-zero otherwise, with
// out wiped.
int OpenSeal(const KeyCertificate& d, const Digit* sealed, const char label[6], OpenedShare& out);

}  // namespace brume
