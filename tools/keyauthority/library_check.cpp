/*
 * Runs the library's own routines on an authority's values to give check values and a verdict on a
 * key image. Link-key and share check values both come from brume::DeriveLinkageNumber with the
 * fixed check inputs, with 'C' put after its 16 characters. The share path first assembles a key
 * with brume::AssembleKey. MaterialInUse installs a record's built-in material for one call and
 * resets it with nullptr when the call ends.
 */
#include "tools/keyauthority/library_check.h"

#include <cstdint>
#include <stdexcept>

#include "lib/include/brume1.h"
#include "lib/src/builtin_material.h"
#include "lib/src/derive.h"
#include "lib/src/key_assembly.h"
#include "lib/src/loader.h"
#include "lib/src/secure_state.h"
#include "tools/keyauthority/builtin_material_of.h"
#include "tools/keyauthority/issuer.h"

namespace orbal::keys {

namespace {

void callLibrary(const char* op, char out[18]) {
  std::int32_t code = 0;
  ANODRUV_1(op, &code, kCheckNir, kCheckBirth, kCheckSex, out);
}

// Puts an authority's material in place of the compiled one for as long as
// it lives, and wipes its copy of share 1 on every way out.
class MaterialInUse {
 public:
  // A null record installs nothing, but the destructor still resets the library with nullptr and
  // wipes the unused material.
  explicit MaterialInUse(const BuiltinRecord* record) {
    if (record == nullptr) return;
    fillBuiltinMaterial(*record, material_);
    brume::UseBuiltinMaterial(&material_);
  }
  ~MaterialInUse() {
    brume::UseBuiltinMaterial(nullptr);
    wipe(&material_, sizeof material_);
  }
  MaterialInUse(const MaterialInUse&) = delete;
  MaterialInUse& operator=(const MaterialInUse&) = delete;

 private:
  brume::BuiltinMaterial material_{};
};

}  // namespace

std::string checkValueOfLinkKey(std::string_view linkKeyHex) {
  if (linkKeyHex.size() != 32) throw std::runtime_error("link_key must be 32 hexadecimal digits");
  std::uint8_t key[16];
  for (int i = 0; i < 16; ++i) {
    unsigned byte = 0;
    for (int h = 0; h < 2; ++h) {
      // Two digits make one byte, high nibble first, so "0A" gives 10; both letter cases are
      // accepted.
      const char c = linkKeyHex[2 * i + h];
      const int v = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                           : -1;
      if (v < 0) throw std::runtime_error("link_key is not a hexadecimal number");
      byte = byte * 16 + unsigned(v);
    }
    key[i] = std::uint8_t(byte);
  }
  char out[17];
  brume::DeriveLinkageNumber(kCheckNir, kCheckBirth, kCheckSex, key, brume::kBase32Alphabet, out);
  // Position 16 gets 'C' and all 17 characters are returned.
  out[16] = 'C';
  wipe(key, sizeof key);
  return std::string(out, sizeof out);
}

std::string checkValueOfShare(const BuiltinRecord& builtin, int number, std::string_view shareHex) {
  const MaterialInUse inUse(&builtin);
  std::uint32_t share[4], key[4];
  hexToWords32(shareHex, share, 4, "share " + std::to_string(number));
  const bool assembled = brume::AssembleKey(static_cast<std::int16_t>(number), share, key);
  wipe(share, sizeof share);
  if (!assembled) throw std::runtime_error("the library has no key for share " + std::to_string(number));
  // LinkKey's byte order: word i at bytes 4i to 4i+3, high byte first.
  std::uint8_t linkKey[16];
  // key[0] = 0x11223344 becomes bytes 11 22 33 44, the same byte order in which linkKeyHex prints
  // its words.
  for (int w = 0; w < 4; ++w)
    for (int b = 0; b < 4; ++b) linkKey[4 * w + b] = static_cast<std::uint8_t>(key[w] >> (24 - 8 * b));
  wipe(key, sizeof key);
  char out[17];
  brume::DeriveLinkageNumber(kCheckNir, kCheckBirth, kCheckSex, linkKey, brume::kBase32Alphabet, out);
  out[16] = 'C';
  wipe(linkKey, sizeof linkKey);
  return std::string(out, sizeof out);
}

ImageVerdict verifyImage(const std::string& image, const BuiltinRecord* builtin) {
  const MaterialInUse inUse(builtin);
  ImageVerdict verdict;
  verdict.code = brume::Loader(image.c_str(), kBuiltinLabel, kImageLabel);
  char out[18] = {};
  // The share number and the 17 characters from op "1" are read only after a successful load; op
  // "2" runs whatever the result.
  if (verdict.code == 0) {
    verdict.share = brume::gSecure.shareNumber;
    callLibrary("1", out);
    verdict.checkValue.assign(out, 17);
  }
  callLibrary("2", out);
  return verdict;
}

std::string authorityName(const BuiltinRecord& builtin) { return builtin.root.holder; }

std::string compiledAuthorityName() {
  return std::string(brume::kBuiltinMaterial.root.holder, sizeof brume::kBuiltinMaterial.root.holder);
}

}  // namespace orbal::keys
