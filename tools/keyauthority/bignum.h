#pragma once
// Owning handles for OpenSSL big numbers, cleared on release because most of
// them hold private exponents, primes or shares.
#include <openssl/bn.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "tools/keyauthority/secret.h"

namespace orbal::keys {

struct BnClearFree {
  void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
struct BnCtxFree {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using Bn = std::unique_ptr<BIGNUM, BnClearFree>;
using BnCtx = std::unique_ptr<BN_CTX, BnCtxFree>;

// Each throws std::runtime_error when OpenSSL fails (out of memory, bad text).
Bn bnNew();
// For private values: marked secure, a mark that copies and growth keep, so
// that every copy is cleared on release too.
Bn bnSecureNew();
BnCtx bnCtxNew();
Bn bnCopy(const BIGNUM* b);
Bn bnFromHex(std::string_view hex);
Bn bnSecretFromHex(std::string_view hex);
Bn bnFromWord(unsigned long w);
Secret bnToHex(const BIGNUM* b);  // upper case, no leading zeros, "0" for zero
// 64 bytes, most significant first; throws if b needs more than 512 bits.
std::array<unsigned char, 64> bnToBytes64(const BIGNUM* b);
// 32 digits of 16 bits, least significant first.
std::array<std::uint16_t, 32> bnToDigits(const BIGNUM* b);
void bnCheck(int ok, const char* what);

}  // namespace orbal::keys
