#pragma once
// The authority's public-key work: key pairs, SquaringHash, certificate
// signatures and sealed shares, on OpenSSL big numbers.
#include <array>
#include <cstdint>
#include <string>

#include "tools/keyauthority/authority.h"
#include "tools/keyauthority/bignum.h"
#include "tools/keyauthority/gf127.h"

namespace orbal::keys {

// A key pair in the form the library uses: N odd with exactly 511 bits, a
// one-digit public exponent, and the Montgomery constants for R = 2^512.
struct KeyPair {
  Bn n;
  unsigned e = 0;
  Bn d;
  Bn nprime;  // -N^-1 mod 2^512
  Bn r2;      // 2^1024 mod N
};

struct Certificate {
  char kind = 'D';
  std::string holder;  // 24 characters
  std::string serial;  // 12 characters
  char version = '3';
  Bn n;
  unsigned e = 0;
  Bn nprime;
  Bn r2;
  Bn signature;
};

struct SealContents {
  Gf127 value;
  std::string label;   // 6 characters
  int number = 0;      // from the two decimal characters; -1 when not decimal
  std::string holder;  // 24 characters
};

KeyPair generateKeyPair(unsigned e, BN_CTX* ctx);
// Computes N' and R^2 mod N for a modulus.
void montgomeryConstants(const BIGNUM* n, Bn& nprime, Bn& r2, BN_CTX* ctx);

Certificate certificateFor(char kind, const std::string& holder, const std::string& serial, const KeyPair& key);
std::array<unsigned char, 256> squaringHashBlock(const Certificate& cert);
Bn squaringHash(const Certificate& cert, const BIGNUM* verifyingModulus, BN_CTX* ctx);
void signCertificate(Certificate& cert, const KeyPair& signer, BN_CTX* ctx);
bool verifyCertificate(const Certificate& cert, const BIGNUM* n, unsigned e, BN_CTX* ctx);

// The 64 bytes of a seal before the private-key operation; `spare` fills the
// six unchecked bytes.
std::array<unsigned char, 64> sealMessage(Gf127 value, const std::string& spare, const std::string& label, int number,
                                          const std::string& holder);
Bn sealShare(Gf127 value, const std::string& label, int number, const std::string& holder, const KeyPair& key,
             BN_CTX* ctx);
SealContents openSeal(const BIGNUM* sealed, const BIGNUM* n, unsigned e, BN_CTX* ctx);

// Random decimal text of the given length, from OpenSSL's generator.
std::string randomDigits(std::size_t count);
Gf127 randomElement();

// Between the manifest's text and the in-memory forms.
CertificateRecord certificateRecord(const Certificate& cert);
Certificate certificateFromRecord(const CertificateRecord& record);
KeyRecord keyRecord(const KeyPair& key);
KeyPair keyPairFromRecord(const KeyRecord& record, BN_CTX* ctx);

}  // namespace orbal::keys
