#include "derive.h"

#include <cstring>

#include "secure_state.h"
#include "sha1.h"

namespace brume {

const char kBase32Alphabet[33] = "0123456789ABCDEFGHJKMNPQRSTUWXYZ";

void EncodeGroup(const std::uint8_t b[5], const char alphabet[32], char out[8]) {
  out[0] = alphabet[b[0] >> 3];
  out[1] = alphabet[((b[0] & 7) << 2) | (b[1] >> 6)];
  out[2] = alphabet[(b[1] >> 1) & 31];
  out[3] = alphabet[((b[1] & 1) << 4) | (b[2] >> 4)];
  out[4] = alphabet[((b[2] & 15) << 1) | (b[3] >> 7)];
  out[5] = alphabet[(b[3] >> 2) & 31];
  out[6] = alphabet[((b[3] & 3) << 3) | (b[4] >> 5)];
  out[7] = alphabet[b[4] & 31];
}

void DeriveLinkageNumber(const char* nir, const char* birth, const char* sex,
                         const std::uint8_t linkKey[16], const char alphabet[32], char* out) {
  // The 38-byte message always fits one block: 0x80, zeros, then the length
  // 304 bits as a 64-bit big-endian number.
  std::uint8_t block[64];
  std::memcpy(block, nir, 13);
  std::memcpy(block + 13, birth, 8);
  block[21] = static_cast<std::uint8_t>(*sex);
  std::memcpy(block + 22, linkKey, 16);
  block[38] = 0x80;
  std::memset(block + 39, 0, 23);
  block[62] = 0x01;
  block[63] = 0x30;

  std::uint32_t state[5];
  Sha1Init(state);
  Sha1Compress(state, block);
  std::uint8_t digest[10];
  for (int i = 0; i < 2; ++i) {
    digest[4 * i] = static_cast<std::uint8_t>(state[i] >> 24);
    digest[4 * i + 1] = static_cast<std::uint8_t>(state[i] >> 16);
    digest[4 * i + 2] = static_cast<std::uint8_t>(state[i] >> 8);
    digest[4 * i + 3] = static_cast<std::uint8_t>(state[i]);
  }
  digest[8] = static_cast<std::uint8_t>(state[2] >> 24);
  digest[9] = static_cast<std::uint8_t>(state[2] >> 16);
  EncodeGroup(digest, alphabet, out);
  EncodeGroup(digest + 5, alphabet, out + 8);
  // The block holds the key.
  Wipe(block, sizeof block);
}

}  // namespace brume
