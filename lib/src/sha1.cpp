/*
 * Computes SHA-1 through two interchangeable compression paths, portable and x86 SHA instructions,
 * reached through the function pointers gCompress and gFirstBlock. Both pointers start at resolver
 * stubs, so the first call to Sha1Compress or Sha1FirstBlock checks the processor and the
 * forced-portable flag, stores the chosen pair, then runs it. Sha1ForcePortable resolves again at
 * once, so later calls follow the flag. Sha1 pads the message tail in a local buffer and feeds
 * every 64-byte block through Sha1Compress, wiping its temporaries.
 */
#include "lib/src/sha1.h"

#include <cstring>

#include "lib/src/secure_state.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define BRUME_HAVE_SHANI 1
#else
// On other targets the SHA-extension entries below simply call the portable code.
#define BRUME_HAVE_SHANI 0
#endif

namespace brume {

namespace {

inline std::uint32_t Rotl(std::uint32_t v, int s) { return (v << s) | (v >> (32 - s)); }

using CompressFn = void (*)(std::uint32_t*, const std::uint8_t*);
using FirstBlockFn = void (*)(const std::uint8_t*, std::uint32_t*);

void ResolveAndCompress(std::uint32_t* state, const std::uint8_t* block);
void ResolveAndFirstBlock(const std::uint8_t* block, std::uint32_t* out);

// Start as resolvers so that attaching the library does no work; the first
// call picks the path and replaces them.
CompressFn gCompress = ResolveAndCompress;
FirstBlockFn gFirstBlock = ResolveAndFirstBlock;
// Read at each resolution and by Sha1UsingShaNi; it changes the pointers only through
// Sha1ForcePortable, which resolves again.
bool gForcePortable = false;

bool UseShaNi() { return !gForcePortable && Sha1ShaNiAvailable(); }

// Both pointers are set from one answer, so compression and first-block never use different paths.
void Resolve() {
  const bool shaNi = UseShaNi();
  gCompress = shaNi ? Sha1CompressShaNi : Sha1CompressPortable;
  gFirstBlock = shaNi ? Sha1FirstBlockShaNi : Sha1FirstBlockPortable;
}

// Resolve has replaced gCompress, so this call reaches the chosen compression rather than this
// stub again.
void ResolveAndCompress(std::uint32_t* state, const std::uint8_t* block) {
  Resolve();
  gCompress(state, block);
}

void ResolveAndFirstBlock(const std::uint8_t* block, std::uint32_t* out) {
  Resolve();
  gFirstBlock(block, out);
}

}  // namespace

// Block words are read big-endian, the schedule grows from 16 to 80 words by XOR and a rotate of
// 1, and rounds 0-19, 20-39, 40-59 and 60-79 use choose, parity, majority and parity with their
// own constant. The schedule derives from the block, which can hold key material, so it is wiped.
void Sha1CompressPortable(std::uint32_t state[5], const std::uint8_t block[64]) {
  std::uint32_t w[80];
  for (int t = 0; t < 16; ++t) {
    w[t] = (std::uint32_t{block[4 * t]} << 24) | (std::uint32_t{block[4 * t + 1]} << 16) |
           (std::uint32_t{block[4 * t + 2]} << 8) | std::uint32_t{block[4 * t + 3]};
  }
  for (int t = 16; t < 80; ++t) w[t] = Rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  for (int t = 0; t < 80; ++t) {
    std::uint32_t f, k;
    if (t < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999u;
    } else if (t < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1u;
    } else if (t < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDCu;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6u;
    }
    std::uint32_t temp = Rotl(a, 5) + f + e + k + w[t];
    e = d;
    d = c;
    c = Rotl(b, 30);
    b = a;
    a = temp;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  // The working variables a to e also derive from the block but are not wiped here.
  Wipe(w, sizeof w);
}

#if BRUME_HAVE_SHANI

namespace {

// abcd holds a, b, c, d with a in the highest lane; e0 holds e in the highest
// lane. Inlined only into the two out-of-line entries below, which share its
// target.
__attribute__((target("sha,sse4.1"), always_inline)) inline void ShaNiRounds(__m128i abcd, __m128i e0,
                                                                             const std::uint8_t block[64],
                                                                             std::uint32_t out[5]) {
  // Reverses all 16 bytes, turning four little-endian loads into big-endian words with word 0 in
  // the highest lane, the order sha1rnds4 expects.
  const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  const __m128i abcdSave = abcd;
  const __m128i e0Save = e0;
  __m128i e1;
  __m128i msg[4];
  for (int i = 0; i < 4; ++i) {
    msg[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i)), byteSwap);
  }

  // Group g covers rounds 4g..4g+3 and consumes schedule word msg[g % 4];
  // the schedule for group g+1..g+3 is advanced alongside.
#define BRUME_SHA1_GROUP(g, ein, eout)                                                                    \
  do {                                                                                                    \
    if ((g) == 0) {                                                                                       \
      ein = _mm_add_epi32(ein, msg[0]);                                                                   \
    } else {                                                                                              \
      ein = _mm_sha1nexte_epu32(ein, msg[(g) % 4]);                                                       \
    }                                                                                                     \
    eout = abcd;                                                                                          \
    if ((g) >= 3 && (g) <= 18) msg[((g) + 1) % 4] = _mm_sha1msg2_epu32(msg[((g) + 1) % 4], msg[(g) % 4]); \
    abcd = _mm_sha1rnds4_epu32(abcd, ein, (g) / 5);                                                       \
    if ((g) >= 1 && (g) <= 16) msg[((g) + 3) % 4] = _mm_sha1msg1_epu32(msg[((g) + 3) % 4], msg[(g) % 4]); \
    if ((g) >= 2 && (g) <= 17) msg[((g) + 2) % 4] = _mm_xor_si128(msg[((g) + 2) % 4], msg[(g) % 4]);      \
  } while (0)

  // e0 and e1 alternate: each group saves abcd into eout before its rounds, and sha1nexte in the
  // next group derives that group's e from it. The round function is g/5, so group 7 (rounds 28 to
  // 31) uses function 1, parity. The msg1, XOR and msg2 windows (groups 1-16, 2-17, 3-18) produce
  // schedule words for groups 4 to 19 and none beyond round 79.
  BRUME_SHA1_GROUP(0, e0, e1);
  BRUME_SHA1_GROUP(1, e1, e0);
  BRUME_SHA1_GROUP(2, e0, e1);
  BRUME_SHA1_GROUP(3, e1, e0);
  BRUME_SHA1_GROUP(4, e0, e1);
  BRUME_SHA1_GROUP(5, e1, e0);
  BRUME_SHA1_GROUP(6, e0, e1);
  BRUME_SHA1_GROUP(7, e1, e0);
  BRUME_SHA1_GROUP(8, e0, e1);
  BRUME_SHA1_GROUP(9, e1, e0);
  BRUME_SHA1_GROUP(10, e0, e1);
  BRUME_SHA1_GROUP(11, e1, e0);
  BRUME_SHA1_GROUP(12, e0, e1);
  BRUME_SHA1_GROUP(13, e1, e0);
  BRUME_SHA1_GROUP(14, e0, e1);
  BRUME_SHA1_GROUP(15, e1, e0);
  BRUME_SHA1_GROUP(16, e0, e1);
  BRUME_SHA1_GROUP(17, e1, e0);
  BRUME_SHA1_GROUP(18, e0, e1);
  BRUME_SHA1_GROUP(19, e1, e0);
#undef BRUME_SHA1_GROUP

  // e0 holds abcd from before the last group; sha1nexte rotates its a by 30 and adds the saved
  // initial e, giving the final e of the state.
  e0 = _mm_sha1nexte_epu32(e0, e0Save);
  abcd = _mm_add_epi32(abcd, abcdSave);
  // Shuffle 0x1B reverses the lanes back, so out[0] receives a.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi32(abcd, 0x1B));
  // e sits in the highest lane, where e0Save put the initial e.
  out[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e0, 3));
}

}  // namespace

// Kept out of line: inlined into code built for other extensions, GCC has
// produced code about a hundred times slower.
__attribute__((target("sha,sse4.1"), noinline)) void Sha1CompressShaNi(std::uint32_t state[5],
                                                                       const std::uint8_t block[64]) {
  // Reverses the lanes so that state[0], a, lands in the highest lane.
  const __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
  const __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
  ShaNiRounds(abcd, e0, block, state);
}

// The initial values come from constants rather than memory: loading a state
// that was just stored word by word stalls the vector load.
__attribute__((target("sha,sse4.1"), noinline)) void Sha1FirstBlockShaNi(const std::uint8_t block[64],
                                                                         std::uint32_t out[5]) {
  const __m128i abcd =
      _mm_set_epi32(0x67452301, static_cast<int>(0xEFCDAB89u), static_cast<int>(0x98BADCFEu), 0x10325476);
  const __m128i e0 = _mm_set_epi32(static_cast<int>(0xC3D2E1F0u), 0, 0, 0);
  ShaNiRounds(abcd, e0, block, out);
}

bool Sha1ShaNiAvailable() {
  // CPUID rather than __builtin_cpu_supports, which not every compiler
  // knows "sha" for. Leaf 1 ECX: SSSE3 bit 9, SSE4.1 bit 19; leaf 7 EBX:
  // SHA bit 29.
  unsigned a, b, c, d;
  // A missing leaf 1 or leaf 7 means no SHA extensions, so the portable path is chosen.
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  if (!(c & (1u << 9)) || !(c & (1u << 19))) return false;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return (b & (1u << 29)) != 0;
}

#else

void Sha1CompressShaNi(std::uint32_t state[5], const std::uint8_t block[64]) { Sha1CompressPortable(state, block); }

void Sha1FirstBlockShaNi(const std::uint8_t block[64], std::uint32_t out[5]) { Sha1FirstBlockPortable(block, out); }

bool Sha1ShaNiAvailable() { return false; }

#endif

// The first call goes to the resolver stub; later calls go straight to the chosen compression.
void Sha1Compress(std::uint32_t state[5], const std::uint8_t block[64]) { gCompress(state, block); }

void Sha1FirstBlock(const std::uint8_t block[64], std::uint32_t out[5]) { gFirstBlock(block, out); }

// The portable first block is Sha1Init plus one compression; only the SHA path gains from constant
// initial values.
void Sha1FirstBlockPortable(const std::uint8_t block[64], std::uint32_t out[5]) {
  Sha1Init(out);
  Sha1CompressPortable(out, block);
}

// Resolving immediately makes the change apply even after the pointers were already resolved.
void Sha1ForcePortable(bool force) {
  gForcePortable = force;
  Resolve();
}

// Recomputes the choice instead of reading the pointers, which gives the same answer once any
// resolution has run.
bool Sha1UsingShaNi() { return UseShaNi(); }

void Sha1Init(std::uint32_t state[5]) {
  state[0] = 0x67452301u;
  state[1] = 0xEFCDAB89u;
  state[2] = 0x98BADCFEu;
  state[3] = 0x10325476u;
  state[4] = 0xC3D2E1F0u;
}

// Padding example: length 100 gives one full block, rest 36 < 56, so one 64-byte tail with 0x80 at
// byte 36 and the bit count 800 in bytes 56 to 63. With length 60, rest 60 ≥ 56 needs a 128-byte
// tail and two compressions. Length 0 gives a single block holding only 0x80 and a zero count.
void Sha1(const void* data, std::size_t length, std::uint8_t digest[20]) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::uint32_t state[5];
  Sha1Init(state);
  std::size_t done = 0;
  for (; length - done >= 64; done += 64) Sha1Compress(state, bytes + done);
  // Zero initialisation provides the padding zeros between 0x80 and the length.
  std::uint8_t tail[128] = {};
  const std::size_t rest = length - done;
  std::memcpy(tail, bytes + done, rest);
  tail[rest] = 0x80;
  const std::size_t tailLength = rest < 56 ? 64 : 128;
  const std::uint64_t bits = static_cast<std::uint64_t>(length) * 8;
  // Bit count stored big-endian in the last eight bytes of the tail.
  for (int i = 0; i < 8; ++i) tail[tailLength - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
  for (std::size_t off = 0; off < tailLength; off += 64) Sha1Compress(state, tail + off);
  for (int i = 0; i < 5; ++i) {
    digest[4 * i] = static_cast<std::uint8_t>(state[i] >> 24);
    digest[4 * i + 1] = static_cast<std::uint8_t>(state[i] >> 16);
    digest[4 * i + 2] = static_cast<std::uint8_t>(state[i] >> 8);
    digest[4 * i + 3] = static_cast<std::uint8_t>(state[i]);
  }
  Wipe(tail, sizeof tail);
  Wipe(state, sizeof state);
}

}  // namespace brume
