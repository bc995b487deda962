/*
 * Dispatches the single exported entry to a load, a derive or a wipe, all acting on the shared
 * gSecure state. A load stores the loader's result in code. A derive needs gSecure.loaded set; its
 * first call after that builds the 16-byte link key from the stored share and keeps it, with the
 * alphabet, for later derives. A wipe clears the key, the share and the ready flag, then marks the
 * state not loaded.
 */
#include "lib/include/brume1.h"

#include <cstring>

#include "lib/src/derive.h"
#include "lib/src/key_assembly.h"
#include "lib/src/loader.h"
#include "lib/src/secure_state.h"

namespace brume {
namespace {

// Derive outside a successful load (never loaded, wiped, or the last load
// failed) writes nothing: there is no valid share to build a key from.
void DeriveEntry(const char* nir, const char* birth, const char* sex, char* out) {
  if (!gSecure.loaded) return;
  // The key is assembled only once; while keyReady stays set, later derives reuse linkKey and
  // alphabet as they are.
  if (!gSecure.keyReady) {
    std::uint32_t key[4];
    // On failure the partly built key words are wiped and out is left untouched.
    if (!AssembleKey(gSecure.shareNumber, gSecure.shareValue, key)) {
      Wipe(key, sizeof key);
      return;
    }
    // Each 32-bit word is stored high byte first: key[0] = 0x01020304 gives linkKey[0..3] = 01 02
    // 03 04.
    for (int w = 0; w < 4; ++w) {
      gSecure.linkKey[4 * w] = static_cast<std::uint8_t>(key[w] >> 24);
      gSecure.linkKey[4 * w + 1] = static_cast<std::uint8_t>(key[w] >> 16);
      gSecure.linkKey[4 * w + 2] = static_cast<std::uint8_t>(key[w] >> 8);
      gSecure.linkKey[4 * w + 3] = static_cast<std::uint8_t>(key[w]);
    }
    Wipe(key, sizeof key);
    std::memcpy(gSecure.alphabet, kBase32Alphabet, sizeof gSecure.alphabet);
    gSecure.keyReady = 1;
  }
  DeriveLinkageNumber(nir, birth, sex, gSecure.linkKey, gSecure.alphabet, out);
  // DeriveLinkageNumber fills out[0..15]; the fixed 'C' makes the 17 characters the header
  // promises.
  out[16] = 'C';
}

void WipeKey() {
  Wipe(gSecure.linkKey, sizeof gSecure.linkKey);
  Wipe(&gSecure.shareNumber, sizeof gSecure.shareNumber);
  Wipe(gSecure.shareValue, sizeof gSecure.shareValue);
  Wipe(&gSecure.keyReady, sizeof gSecure.keyReady);
  gSecure.loaded = 0;
}

}  // namespace
}  // namespace brume

extern "C" char ANODRUV_1(const char* op, int32_t* code, const char* nir, const char* birth, const char* sex,
                          char* out) {
  *code = 0;
  // Only the first character of op is read.
  const char operation = op[0];
  switch (operation) {
    case '0':
      *code = brume::Loader("a:image", "DORE01", "AMBHO1");
      return operation;
    case '1':
      brume::DeriveEntry(nir, birth, sex, out);
      return operation;
    case '2':
      brume::WipeKey();
      return 0;
    // An unknown operation does nothing and returns its character, with code left at 0.
    default:
      return operation;
  }
}
