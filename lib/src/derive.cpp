#include "lib/src/derive.h"

#include <cstring>

#include "lib/src/secure_state.h"
#include "lib/src/sha1.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brume {

const char kBase32Alphabet[33] = "0123456789ABCDEFGHJKMNPQRSTUWXYZ";

namespace {

// Spreads 40 bits into eight bytes of 5 bits each, the top 5 bits in byte 0
// (the first character).
std::uint64_t SpreadIndices(std::uint64_t bits) {
  std::uint64_t x = ((bits >> 20) << 32) | (bits & 0xFFFFF);
  x = ((x & 0x000FFC00000FFC00) << 6) | (x & 0x000003FF000003FF);
  x = ((x & 0x03E003E003E003E0) << 3) | (x & 0x001F001F001F001F);
  return __builtin_bswap64(x);
}

// Sixteen characters for two 40-bit groups.
void EncodeGroups(std::uint64_t first, std::uint64_t second, const char alphabet[32], char out[16]) {
  const std::uint64_t firstIndices = SpreadIndices(first);
  const std::uint64_t secondIndices = SpreadIndices(second);
#if defined(__SSE2__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // All sixteen at once by arithmetic rather than sixteen table look-ups,
  // which cost a third of a compression: '0' + index, plus 7 from index 10
  // (the letters), plus one after each letter left out (I L O V). This is
  // the table's alphabet exactly; the tests hold the two together.
  (void)alphabet;
  const __m128i index = _mm_set_epi64x(static_cast<long long>(secondIndices), static_cast<long long>(firstIndices));
  auto atLeast = [&](char k) { return _mm_cmpgt_epi8(index, _mm_set1_epi8(static_cast<char>(k - 1))); };
  __m128i c = _mm_add_epi8(index, _mm_set1_epi8('0'));
  c = _mm_add_epi8(c, _mm_and_si128(atLeast(10), _mm_set1_epi8(7)));
  c = _mm_sub_epi8(c, atLeast(18));  // each mask byte is -1
  c = _mm_sub_epi8(c, atLeast(20));
  c = _mm_sub_epi8(c, atLeast(22));
  c = _mm_sub_epi8(c, atLeast(28));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), c);
#else
  for (int i = 0; i < 8; ++i) {
    out[i] = alphabet[(firstIndices >> (56 - 8 * i)) & 31];
    out[8 + i] = alphabet[(secondIndices >> (56 - 8 * i)) & 31];
  }
#endif
}

std::uint64_t Load64(const void* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// The padded block: message bytes 0..37, 0x80, zeros, and the length 304
// bits as a 64-bit big-endian number in bytes 56..63.
void BuildBlock(const char* nir, const char* birth, const char* sex, const std::uint8_t key[16],
                std::uint8_t block[64]) {
#if defined(__SSE2__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // Each 16-byte row is assembled in registers and stored whole. Built with
  // small stores, the compression's 16-byte loads of the block would wait for
  // the stores to drain, which costs about a third of a compression. Loads
  // stay within each field: nir is 13 bytes, birth 8, the key 16.
  std::uint32_t nirTail;
  std::memcpy(&nirTail, nir + 8, 4);
  const std::uint64_t birth64 = Load64(birth);
  const std::uint64_t key0 = Load64(key);
  const std::uint64_t key1 = Load64(key + 8);
  const std::uint64_t row0Low = Load64(nir);
  const std::uint64_t row0High =
      nirTail | (std::uint64_t{static_cast<unsigned char>(nir[12])} << 32) | ((birth64 & 0xFFFFFF) << 40);
  const std::uint64_t row1Low =
      (birth64 >> 24) | (std::uint64_t{static_cast<unsigned char>(*sex)} << 40) | (key0 << 48);
  const std::uint64_t row1High = (key0 >> 16) | (key1 << 48);
  const std::uint64_t row2Low = (key1 >> 16) | (std::uint64_t{0x80} << 48);
  const std::uint64_t row3High = std::uint64_t{0x3001} << 48;  // bytes 62, 63: 0x01, 0x30
  auto* rows = reinterpret_cast<__m128i*>(block);
  _mm_storeu_si128(rows + 0, _mm_set_epi64x(static_cast<long long>(row0High), static_cast<long long>(row0Low)));
  _mm_storeu_si128(rows + 1, _mm_set_epi64x(static_cast<long long>(row1High), static_cast<long long>(row1Low)));
  _mm_storeu_si128(rows + 2, _mm_set_epi64x(0, static_cast<long long>(row2Low)));
  _mm_storeu_si128(rows + 3, _mm_set_epi64x(static_cast<long long>(row3High), 0));
#else
  std::memcpy(block, nir, 13);
  std::memcpy(block + 13, birth, 8);
  block[21] = static_cast<std::uint8_t>(*sex);
  std::memcpy(block + 22, key, 16);
  block[38] = 0x80;
  std::memset(block + 39, 0, 23);
  block[62] = 0x01;
  block[63] = 0x30;
#endif
}

}  // namespace

void EncodeGroup(const std::uint8_t b[5], const char alphabet[32], char out[8]) {
  std::uint64_t bits = 0;
  for (int i = 0; i < 5; ++i) bits = (bits << 8) | b[i];
  char both[16];
  EncodeGroups(bits, 0, alphabet, both);
  std::memcpy(out, both, 8);
}

void DeriveLinkageNumber(const char* nir, const char* birth, const char* sex, const std::uint8_t linkKey[16],
                         const char alphabet[32], char* out) {
  alignas(16) std::uint8_t block[64];
  BuildBlock(nir, birth, sex, linkKey, block);
  std::uint32_t state[5];
  Sha1FirstBlock(block, state);
  // Digest bytes 0..9 are the top 80 bits of the state, high byte first.
  const std::uint64_t top64 = (std::uint64_t{state[0]} << 32) | state[1];
  EncodeGroups(top64 >> 24, ((top64 & 0xFFFFFF) << 16) | (state[2] >> 16), alphabet, out);
  // The block holds the key.
  Wipe(block, sizeof block);
}

}  // namespace brume
