#pragma once
// The linkage number: SHA-1 over the 38-byte message
// nir(13) birth(8) sex(1) LinkKey(16), first 10 digest bytes in base 32.
#include <cstdint>

namespace brume {

extern const char kBase32Alphabet[33];  // "0123456789ABCDEFGHJKMNPQRSTUWXYZ"

// Writes eight alphabet characters for five bytes, 5 bits each, most
// significant bit first.
void EncodeGroup(const std::uint8_t bytes[5], const char alphabet[32], char out[8]);

// Writes out[0..15]; the caller adds the final "C".
void DeriveLinkageNumber(const char* nir, const char* birth, const char* sex, const std::uint8_t linkKey[16],
                         const char alphabet[32], char* out);

}  // namespace brume
