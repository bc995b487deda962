/*
 * Creates OpenSSL big numbers in Bn handles, on the plain or the secure heap, and converts them to
 * and from hexadecimal text, 64 big-endian bytes and 32 little-endian 16-bit digits. Each
 * allocation or conversion failure becomes a std::runtime_error.
 */
#include "tools/keyauthority/bignum.h"

#include <openssl/crypto.h>

#include <cstring>
#include <stdexcept>

namespace orbal::keys {

namespace {

// BN_hex2bn wants terminated text; the terminated copy is a Secret because
// the text may be a private exponent.
Bn fromHex(Bn b, std::string_view hex) {
  // b is passed in so that BN_hex2bn fills that BIGNUM and keeps its secure mark. The count it
  // returns must cover the whole text, which rejects trailing junk. A leading '-' is counted, so
  // "-1F" passes the count and is caught by BN_is_negative.
  Secret text(hex);
  text += '\0';
  BIGNUM* p = b.get();
  if (hex.empty() || BN_hex2bn(&p, text.data()) != int(hex.size()) || BN_is_negative(p))
    throw std::runtime_error("not a hexadecimal number");
  return b;
}

struct ClearFreeText {
  // Clears the text's strlen bytes before freeing it.
  void operator()(char* text) const { OPENSSL_clear_free(text, std::strlen(text)); }
};

}  // namespace

void bnCheck(int ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("big-number operation failed: ") + what);
}

Bn bnNew() {
  Bn b(BN_new());
  if (!b) throw std::runtime_error("out of memory");
  return b;
}

Bn bnSecureNew() {
  Bn b(BN_secure_new());
  if (!b) throw std::runtime_error("out of memory");
  return b;
}

BnCtx bnCtxNew() {
  BnCtx c(BN_CTX_secure_new());
  if (!c) throw std::runtime_error("out of memory");
  return c;
}

Bn bnCopy(const BIGNUM* b) {
  Bn c(BN_dup(b));
  if (!c) throw std::runtime_error("out of memory");
  return c;
}

Bn bnFromHex(std::string_view hex) { return fromHex(bnNew(), hex); }

Bn bnSecretFromHex(std::string_view hex) { return fromHex(bnSecureNew(), hex); }

Bn bnFromWord(unsigned long w) {
  Bn b = bnNew();
  bnCheck(BN_set_word(b.get(), w), "set word");
  return b;
}

Secret bnToHex(const BIGNUM* b) {
  std::unique_ptr<char, ClearFreeText> text(BN_bn2hex(b));
  if (!text) throw std::runtime_error("out of memory");
  // BN_bn2hex writes whole bytes; the manifest has no leading zeros.
  std::string_view all(text.get());
  std::size_t i = 0;
  while (i + 1 < all.size() && all[i] == '0') ++i;
  return Secret(all.substr(i));
}

std::array<unsigned char, 64> bnToBytes64(const BIGNUM* b) {
  std::array<unsigned char, 64> out{};
  // BN_bn2binpad returns −1 when the value needs more than 64 bytes.
  if (BN_is_negative(b) || BN_bn2binpad(b, out.data(), 64) != 64)
    throw std::runtime_error("number does not fit in 512 bits");
  return out;
}

std::array<std::uint16_t, 32> bnToDigits(const BIGNUM* b) {
  auto bytes = bnToBytes64(b);
  std::array<std::uint16_t, 32> d{};
  // The bytes are big-endian, and byte pair i makes digit 31−i: bytes 62 and 63 (0x12, 0x34)
  // become d[0] = 0x1234.
  for (int i = 0; i < 32; ++i) d[31 - i] = std::uint16_t(bytes[2 * i] << 8 | bytes[2 * i + 1]);
  wipe(bytes.data(), bytes.size());
  return d;
}

}  // namespace orbal::keys
