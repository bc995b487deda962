// The billing block from registers: the numeric fields are classified from
// masks of the whole 43-byte part at once, only the fields that change are
// rewritten, and the block's CRC is taken from the registers that hold it.
// Same results as the plain rules: see engine/fast_paths.h.
#include "engine/fast_paths.h"

#if ORBAL_ENGINE_FAST_PATHS

#include <array>
#include <bit>
#include <string_view>

#include "engine/CRC16.h"
#include "engine/crc16_carry_less.h"
#include "engine/field_reading.h"
#include "engine/part_registers.h"
#include "engine/request_layout.h"
#include "engine/result_layout.h"

namespace orbal::fast {

namespace {

using request::kBillingPartLength;
using Registers = PartRegisters<kBillingPartLength>;

struct PartMasks {
  std::uint64_t digits, kept;
};

// How a numeric field comes out: its code, and, when blanks surround its
// digits, where the digits end and how many there are (they are then
// right-aligned and padded with zeros).
struct NumericOutcome {
  char code;
  int end = 0, length = 0;
};

template <request::FieldCut f>
NumericOutcome ClassifyNumeric(const PartMasks& m) {
  constexpr std::uint64_t field = Bits(f.start, f.end());
  if (All(m.digits, field)) return {'0'};  // digits only: already normalised
  const std::uint64_t left = m.kept & field;
  if (left == 0) return {'1'};
  const int first = std::countr_zero(left), last = 63 - std::countl_zero(left);
  const std::uint64_t span = (std::uint64_t{2} << last) - (std::uint64_t{1} << first);
  if (!All(m.digits, span)) return {'1'};
  return {'0', last + 1, last - first + 1};
}

// The first six bytes of the part are five one- or two-byte code fields, of
// which only the first four bytes may change. Both come back packed in
// integers, byte i in bits 8i-8i+7: assembled in memory from single bytes
// and read back whole, they would wait for every byte store.
struct CodeFields {
  std::uint64_t codes;  // bytes 0-4
  std::uint64_t lead;   // bytes 0-3
};

std::uint64_t Byte(char c, int at) { return std::uint64_t{static_cast<unsigned char>(c)} << (8 * at); }

// What a one-byte code field becomes, and its code, for each byte value: a
// look-up instead of a chain of tests, made by the plain rules themselves.
struct ByteRule {
  char out, code;
};
using ByteRules = std::array<ByteRule, 256>;

template <char (*check)(std::string_view, BillingText&)>
ByteRules MakeByteRules() {
  ByteRules rules{};
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    BillingText out;
    rules[b].code = check({&c, 1}, out);
    rules[b].out = out.bytes[0];
  }
  return rules;
}

const ByteRules kJustTmRules = MakeByteRules<CheckCodeJustTm>();
const ByteRules kPecFjRules = MakeByteRules<CheckCodePecFj>();

CodeFields CheckCodeFields(const char* part) {
  const ByteRule justTm = kJustTmRules[static_cast<unsigned char>(part[0])];
  const ByteRule pecFj = kPecFjRules[static_cast<unsigned char>(part[1])];
  const char natAssur[2] = {Upper(part[2]), Upper(part[3])};
  const std::string_view nat(natAssur, 2);
  const char natCode = nat == "XX"                                                                 ? '2'
                       : (nat == "10" || nat == "13" || nat == "30" || nat == "41" || nat == "90") ? '0'
                                                                                                   : '1';
  const char sejCode = part[4] >= '0' && part[4] <= '3' ? '0' : '1';
  const char fact18Code = part[5] == '0' || part[5] == '1' ? '0' : '1';
  return {Byte(justTm.code, 0) | Byte(pecFj.code, 1) | Byte(natCode, 2) | Byte(sejCode, 3) | Byte(fact18Code, 4),
          Byte(justTm.out, 0) | Byte(pecFj.out, 1) | Byte(natAssur[0], 2) | Byte(natAssur[1], 3)};
}

// The billing block in registers: the ten codes in bytes 0-9 of `codes`,
// the normalised part's bytes 0-15, 16-31 and 27-42 in n[0], n[1] and n[2].
struct BillingVectors {
  __m128i codes;
  __m128i n[3];
};

constexpr int kVectorBegin[3] = {0, 16, Registers::kLastLoad};
// The normalised part follows the ten codes in the block.
constexpr std::size_t kFieldsInBlock = result::kBillingFieldsAt - result::kBillingBlockAt;

// Bytes [from, to) of a register set, the others clear.
constexpr std::uint64_t ByteRangeWord(int from, int to, int word) {
  std::uint64_t m = 0;
  for (int i = from; i < to; ++i)
    if (i / 8 == word) m |= std::uint64_t{0xFF} << (8 * (i % 8));
  return m;
}

// Puts a normalised field, held in the top `width` bytes of `aligned`, over
// its place in the register that starts at part byte `begin`, if it reaches
// that register at all.
template <request::FieldCut f, int begin>
void PlaceField(__m128i& vector, __m128i aligned) {
  constexpr int start = static_cast<int>(f.start), end = static_cast<int>(f.end());
  constexpr int from = (start > begin ? start : begin) - begin;
  constexpr int to = (end < begin + 16 ? end : begin + 16) - begin;
  if constexpr (from < to) {
    constexpr int shift = end - 16 - begin;
    __m128i placed;
    if constexpr (shift >= 0) {
      placed = _mm_slli_si128(aligned, shift);
    } else {
      placed = _mm_srli_si128(aligned, -shift);
    }
    const __m128i mask = _mm_set_epi64x(static_cast<long long>(ByteRangeWord(from, to, 1)),
                                        static_cast<long long>(ByteRangeWord(from, to, 0)));
    vector = _mm_or_si128(_mm_andnot_si128(mask, vector), _mm_and_si128(mask, placed));
  }
}

// 16 clear bytes then 16 set ones: 16 bytes read at offset k have their top
// k bytes set.
alignas(16) constexpr unsigned char kTopBytes[32] = {0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
                                                     0,    0,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

template <std::size_t i>
char CheckNumericField(const char* part, const PartMasks& m, __m128i (&n)[3]) {
  constexpr request::FieldCut f = request::kNumericFields[i];
  const NumericOutcome o = ClassifyNumeric<f>(m);
  if (o.length != 0) {
    // The 16 bytes that end with the digits, their top `length` bytes kept
    // and the others made zeros: the field's text, in the top `width`.
    const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(part + o.end - 16));
    const __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kTopBytes + o.length));
    const __m128i aligned = _mm_or_si128(_mm_and_si128(keep, window), _mm_andnot_si128(keep, _mm_set1_epi8('0')));
    PlaceField<f, kVectorBegin[0]>(n[0], aligned);
    PlaceField<f, kVectorBegin[1]>(n[1], aligned);
    PlaceField<f, kVectorBegin[2]>(n[2], aligned);
  }
  return o.code;
}

BillingVectors CheckBillingVectors(const char* part) {
  BillingVectors b;
  const Registers r(part);
  for (int i = 0; i < 3; ++i) b.n[i] = r.v[i];
  const CodeFields c = CheckCodeFields(part);
  b.n[0] =
      _mm_or_si128(_mm_andnot_si128(_mm_cvtsi32_si128(-1), b.n[0]), _mm_cvtsi64_si128(static_cast<long long>(c.lead)));

  const PartMasks m{r.Mask(DigitLanes), r.Mask(KeptLanes)};
  const char numeric[5] = {CheckNumericField<0>(part, m, b.n), CheckNumericField<1>(part, m, b.n),
                           CheckNumericField<2>(part, m, b.n), CheckNumericField<3>(part, m, b.n),
                           CheckNumericField<4>(part, m, b.n)};
  const std::uint64_t low = c.codes | Byte(numeric[0], 5) | Byte(numeric[1], 6) | Byte(numeric[2], 7);
  const std::uint64_t high = Byte(numeric[3], 0) | Byte(numeric[4], 1);
  b.codes = _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
  return b;
}

// The codes go first: the last six bytes of their register fall where the
// part is written next.
void StoreBillingBlock(const BillingVectors& b, char* block) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(block), b.codes);
  for (int i = 0; i < 3; ++i)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block + kFieldsInBlock + kVectorBegin[i]), b.n[i]);
}

#if ORBAL_CRC16_CARRY_LESS
// The 53-byte block right-aligned in 64: zeros 0-10, codes 11-20, the
// normalised part 21-63.
__attribute__((target("pclmul,sse2"))) std::uint16_t BillingBlockCrc(const BillingVectors& b) {
  const __m128i c0 = _mm_slli_si128(b.codes, 11);
  const __m128i c1 = _mm_or_si128(_mm_srli_si128(b.codes, 5), _mm_slli_si128(b.n[0], 5));
  const __m128i c2 = _mm_or_si128(_mm_srli_si128(b.n[0], 11), _mm_slli_si128(b.n[1], 5));
  return crc16_carry_less::Crc(c0, c1, c2, b.n[2]);
}
#endif

}  // namespace

std::uint16_t WriteBillingBlock(const char* part, char* block) {
  const BillingVectors b = CheckBillingVectors(part);
  StoreBillingBlock(b, block);
#if ORBAL_CRC16_CARRY_LESS
  if (Crc16UsingCarryLess()) return BillingBlockCrc(b);
#endif
  std::uint16_t crc = 0;
  UpdateCrc16(block, result::kBillingBlockLength, crc);
  return crc;
}

}  // namespace orbal::fast

#endif
