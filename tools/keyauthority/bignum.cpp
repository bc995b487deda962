#include "tools/keyauthority/bignum.h"

#include <openssl/crypto.h>

#include <stdexcept>

namespace orbal::keys {

void bnCheck(int ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("big-number operation failed: ") + what);
}

Bn bnNew() {
  Bn b(BN_new());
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

Bn bnFromHex(const std::string& hex) {
  BIGNUM* b = nullptr;
  if (hex.empty() || BN_hex2bn(&b, hex.c_str()) != int(hex.size()) || BN_is_negative(b)) {
    BN_clear_free(b);
    throw std::runtime_error("\"" + hex + "\" is not a hexadecimal number");
  }
  return Bn(b);
}

Bn bnFromWord(unsigned long w) {
  Bn b = bnNew();
  bnCheck(BN_set_word(b.get(), w), "set word");
  return b;
}

std::string bnToHex(const BIGNUM* b) {
  char* text = BN_bn2hex(b);
  if (!text) throw std::runtime_error("out of memory");
  std::string out = text;
  OPENSSL_free(text);
  // BN_bn2hex writes whole bytes; the manifest has no leading zeros.
  std::size_t i = 0;
  while (i + 1 < out.size() && out[i] == '0') ++i;
  return out.substr(i);
}

std::array<unsigned char, 64> bnToBytes64(const BIGNUM* b) {
  std::array<unsigned char, 64> out{};
  if (BN_is_negative(b) || BN_bn2binpad(b, out.data(), 64) != 64)
    throw std::runtime_error("number does not fit in 512 bits");
  return out;
}

std::array<std::uint16_t, 32> bnToDigits(const BIGNUM* b) {
  auto bytes = bnToBytes64(b);
  std::array<std::uint16_t, 32> d{};
  for (int i = 0; i < 32; ++i) d[31 - i] = std::uint16_t(bytes[2 * i] << 8 | bytes[2 * i + 1]);
  return d;
}

}  // namespace orbal::keys
