#include "engine/anonym.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/date_settings.h"
#include "engine/CRC16.h"
#include "engine/byte_words.h"
#include "engine/crc16_carry_less.h"
#include "engine/library_turn.h"
#include "lib/include/brume1.h"

namespace orbal {

namespace {

using namespace words;

// Space and every control character count as blank when a field is trimmed;
// bytes are compared unsigned so that accented letters (0x80 and up) stay.
constexpr bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
constexpr char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool AllDigits(std::string_view s) { return std::all_of(s.begin(), s.end(), IsDigit); }

int TwoDigits(const char* p) { return (p[0] - '0') * 10 + (p[1] - '0'); }

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int month, int year) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

#if defined(__SSE2__)
// A part of 33 to 48 bytes in three 16-byte registers, the last one ending
// at the part's end, and masks with one bit per byte of the part.
template <int length>
struct PartRegisters {
  static_assert(length > 32 && length <= 48);
  static constexpr int kLastLoad = length - 16;

  explicit PartRegisters(const char* p)
      : v{_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + kLastLoad))} {}

  // `test` turns a register into 0xFF or 0 per byte.
  template <class Test>
  std::uint64_t Mask(Test test) const {
    const std::uint64_t m0 = static_cast<unsigned>(_mm_movemask_epi8(test(v[0])));
    const std::uint64_t m1 = static_cast<unsigned>(_mm_movemask_epi8(test(v[1])));
    const std::uint64_t m2 = static_cast<unsigned>(_mm_movemask_epi8(test(v[2])));
    return m0 | m1 << 16 | (m2 >> (32 - kLastLoad)) << 32;
  }

  __m128i v[3];
};

// Byte tests by unsigned compares: byte - '0' at most 9; byte at least 33
// (trimming keeps it).
inline __m128i DigitLanes(__m128i v) {
  const __m128i offset = _mm_sub_epi8(v, _mm_set1_epi8('0'));
  return _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(9)), offset);
}
inline __m128i KeptLanes(__m128i v) { return _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(33)), v); }
#endif

// The identity part padded with spaces to 42 bytes. A full or 42-byte
// request is read where it lies; a shorter one is padded on the stack.
class PaddedIdentity {
 public:
  explicit PaddedIdentity(std::string_view text) : bytes_(text.data()) {
    if (text.size() < kIdentityLength) {
      std::memcpy(padded_, text.data(), text.size());
      std::memset(padded_ + text.size(), ' ', kIdentityLength - text.size());
      bytes_ = padded_;
    }
  }
  PaddedIdentity(const PaddedIdentity&) = delete;
  PaddedIdentity& operator=(const PaddedIdentity&) = delete;

  const char* data() const { return bytes_; }
  std::string_view nir() const { return {bytes_, 13}; }
  std::string_view birth() const { return {bytes_ + 13, 8}; }
  std::string_view sex() const { return {bytes_ + 21, 1}; }
  std::string_view stay() const { return {bytes_ + 22, 20}; }

 private:
  const char* bytes_;
  char padded_[kIdentityLength];
};

bool UsableIdentityLength(std::size_t length) {
  return length >= kShortestIdentityRequest && length <= kIdentityLength;
}

constexpr std::uint64_t kEightX = 'X' * kOnes;

bool ValidDate(const char* ddmmyyyy) {
  const int day = TwoDigits(ddmmyyyy);
  const int month = TwoDigits(ddmmyyyy + 2);
  const int year = TwoDigits(ddmmyyyy + 4) * 100 + TwoDigits(ddmmyyyy + 6);
  return year >= 1 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(month, year);
}

// The rules as written, for a field handed over at another width than its
// own; the engine itself always cuts fields at their width.
char CheckNirAnyWidth(std::string_view f) {
  if (Trim(f).size() != 13) return '1';
  if (f == kNirMarker) return '2';
  for (std::size_t i = 0; i < 13; ++i)
    if (i != 5 && i != 6 && !IsDigit(f[i])) return '3';
  return std::string_view("125678").find(f[0]) == std::string_view::npos ? '4' : '0';
}

char CheckBirthDateAnyWidth(std::string_view f) {
  if (Trim(f).size() != 8) return '1';
  if (f == kBirthDateMarker) return '2';
  if (!AllDigits(f)) return '3';
  ForceShortDateFormat();
  return ValidDate(f.data()) ? '0' : '4';
}

}  // namespace

char CheckNir(std::string_view f) {
  if (f.size() != 13) return CheckNirAnyWidth(f);
  // A 13-byte field trims to 13 bytes unless it starts or ends blank.
  if (IsBlank(f[0]) || IsBlank(f[12])) return '1';
  const std::uint64_t head = Load<8>(f.data());      // positions 1-8
  const std::uint64_t tail = Load<8>(f.data() + 5);  // positions 6-13
  if (head == kEightX && tail == kEightX) return '2';
  // Positions 6 and 7 may hold letters (the Corsican department codes), so
  // they are left out of the digit test.
  constexpr std::uint64_t kHeadDigits = HighBytes(0, 5), kTailDigits = HighBytes(2, 8);
  if ((DigitBytes(head) & kHeadDigits) != kHeadDigits || (DigitBytes(tail) & kTailDigits) != kTailDigits) return '3';
  switch (f[0]) {
    case '1':
    case '2':
    case '5':
    case '6':
    case '7':
    case '8':
      return '0';
    default:
      return '4';
  }
}

char CheckBirthDate(std::string_view f) {
  if (f.size() != 8) return CheckBirthDateAnyWidth(f);
  if (IsBlank(f[0]) || IsBlank(f[7])) return '1';
  const std::uint64_t w = Load<8>(f.data());
  if (w == kEightX) return '2';
  if (DigitBytes(w) != kHigh) return '3';
  ForceShortDateFormat();
  return ValidDate(f.data()) ? '0' : '4';
}

char CheckSex(std::string_view f) {
  if (f == kSexMarker) return '1';
  if (f == "1" || f == "2") return '0';
  return '2';
}

char CheckStayNumber(std::string_view f) {
  if (f.size() == 20) {
    const std::uint64_t kept =
        KeptBytes(Load<8>(f.data())) | KeptBytes(Load<8>(f.data() + 8)) | KeptBytes(Load<8>(f.data() + 12));
    return kept == 0 ? '1' : '0';
  }
  return Trim(f).empty() ? '1' : '0';
}

namespace {

#if defined(__SSE2__)

// The same rules as the four field checks above, which stay the reference,
// run over the 42-byte identity part at once from masks of the whole part
// (bit i of each mask stands for byte i); the markers are compared a word
// at a time, and only once the fields' ends are known not to be blank.
struct IdentityMasks {
  std::uint64_t digits, kept;
};

IdentityMasks ClassifyIdentity(const char* id) {
  const PartRegisters<kIdentityLength> r(id);
  return {r.Mask(DigitLanes), r.Mask(KeptLanes)};
}

constexpr std::uint64_t Bits(int from, int to) { return ((std::uint64_t{1} << (to - from)) - 1) << from; }
constexpr bool All(std::uint64_t mask, std::uint64_t bits) { return (mask & bits) == bits; }

IdentityCodes CheckIdentityPart(const char* id) {
  const IdentityMasks m = ClassifyIdentity(id);
  IdentityCodes codes;
  // Social-security number, bytes 0-12; bytes 5 and 6 may hold letters.
  constexpr std::uint64_t kNirEnds = Bits(0, 1) | Bits(12, 13);
  constexpr std::uint64_t kNirDigits = Bits(0, 5) | Bits(7, 13);
  if (!All(m.kept, kNirEnds)) {
    codes[0] = '1';
  } else if (Load<8>(id) == kEightX && Load<8>(id + 5) == kEightX) {
    codes[0] = '2';
  } else if (!All(m.digits, kNirDigits)) {
    codes[0] = '3';
  } else {
    const char first = id[0];
    codes[0] = first == '1' || first == '2' || first == '5' || first == '6' || first == '7' || first == '8' ? '0' : '4';
  }
  // Birth date, bytes 13-20.
  constexpr std::uint64_t kBirthEnds = Bits(13, 14) | Bits(20, 21), kBirth = Bits(13, 21);
  if (!All(m.kept, kBirthEnds)) {
    codes[1] = '1';
  } else if (Load<8>(id + 13) == kEightX) {
    codes[1] = '2';
  } else if (!All(m.digits, kBirth)) {
    codes[1] = '3';
  } else {
    ForceShortDateFormat();
    codes[1] = ValidDate(id + 13) ? '0' : '4';
  }
  const char sex = id[21];
  codes[2] = sex == 'X' ? '1' : sex == '1' || sex == '2' ? '0' : '2';
  codes[3] = (m.kept & Bits(22, 42)) == 0 ? '1' : '0';
  return codes;
}

#else

IdentityCodes CheckIdentityPart(const char* id) {
  return {CheckNir({id, 13}), CheckBirthDate({id + 13, 8}), CheckSex({id + 21, 1}), CheckStayNumber({id + 22, 20})};
}

#endif

}  // namespace

IdentityCodes CheckIdentity(std::string_view identity) {
  if (!UsableIdentityLength(identity.size())) return {'9', '9', '9', '9'};
  return CheckIdentityPart(PaddedIdentity(identity).data());
}

char CheckCodeJustTm(std::string_view f, BillingText& normalised) {
  const char c = f.size() == 1 ? f[0] : '\0';
  if (f.size() == 1 && (c == 'X' || c == 'x')) {
    normalised.Append('X');
    return '2';
  }
  if (f.size() == 1 && (IsDigit(c) || c == 'C' || c == 'c')) {
    normalised.Append(Upper(c));
    return '0';
  }
  normalised.Append(f);
  return '1';
}

char CheckCodePecFj(std::string_view f, BillingText& normalised) {
  const char c = f.size() == 1 ? Upper(f[0]) : '\0';
  if (c == 'X') {
    normalised.Append('X');
    return '2';
  }
  if (c == 'A' || c == 'L' || c == 'R') {
    normalised.Append(c);
    return '0';
  }
  normalised.Append(f);
  return '1';
}

char CheckNatAssur(std::string_view f, BillingText& normalised) {
  char up[2] = {' ', ' '};
  const std::size_t n = std::min<std::size_t>(f.size(), 2);
  for (std::size_t i = 0; i < n; ++i) up[i] = Upper(f[i]);
  const std::string_view v(up, n);
  normalised.Append(v);
  if (v == "XX") return '2';
  if (v == "10" || v == "13" || v == "30" || v == "41" || v == "90") return '0';
  return '1';
}

char CheckSejFactAm(std::string_view f, BillingText& normalised) {
  normalised.Append(f);
  return f.size() == 1 && f[0] >= '0' && f[0] <= '3' ? '0' : '1';
}

char CheckFact18Euro(std::string_view f, BillingText& normalised) {
  normalised.Append(f);
  return f == "0" || f == "1" ? '0' : '1';
}

// Amounts stay digit strings: a ten-digit amount such as 9999999999 does not
// fit a 32-bit integer, and padding the digits with zeros is all the
// normalisation asks for.
char CheckNumeric(std::string_view f, std::size_t width, BillingText& normalised) {
  const std::string_view digits = Trim(f);
  if (digits.empty() || !AllDigits(digits) || digits.size() > width) {
    normalised.Append(f);
    return '1';
  }
  normalised.Append('0', width - digits.size());
  normalised.Append(digits);
  return '0';
}

namespace {

constexpr int kNumericStart = 6;  // the numeric fields fill positions 6-42

// Bit i of `digits` and `kept` stands for byte i of the billing part: a
// decimal digit, a byte that trimming keeps (above 32).
struct PartMasks {
  std::uint64_t digits = 0, kept = 0;
};

#if defined(__SSE2__)
PartMasks ClassifyPart(const PartRegisters<kBillingLength>& r) { return {r.Mask(DigitLanes), r.Mask(KeptLanes)}; }
#else
PartMasks ClassifyPart(const char* part) {
  PartMasks masks;
  for (int w = 0; w < 6; ++w) {
    const int at = w < 5 ? 8 * w : kBillingLength - 8;
    const std::uint64_t v = Load<8>(part + at) >> (w < 5 ? 0 : 8 * (8 * 5 - at));
    masks.digits |= std::uint64_t{Gather(DigitBytes(v))} << (8 * w);
    masks.kept |= std::uint64_t{Gather(KeptBytes(v))} << (8 * w);
  }
  return masks;
}
#endif

// How a numeric field at [start, start + width) of the part comes out: its
// code, and, when blanks surround its digits, where the digits end and how
// many there are (they are then right-aligned and padded with zeros).
struct NumericOutcome {
  char code;
  int end = 0, length = 0;
};

template <int start, int width>
NumericOutcome ClassifyNumeric(const PartMasks& m) {
  constexpr std::uint64_t field = ((std::uint64_t{1} << width) - 1) << start;
  if ((m.digits & field) == field) return {'0'};  // digits only: already normalised
  const std::uint64_t left = m.kept & field;
  if (left == 0) return {'1'};
  const int first = std::countr_zero(left), last = 63 - std::countl_zero(left);
  const std::uint64_t span = (std::uint64_t{2} << last) - (std::uint64_t{1} << first);
  if ((m.digits & span) != span) return {'1'};
  return {'0', last + 1, last - first + 1};
}

// The first six bytes of the part: five one- or two-character code fields.
// Only the first four bytes may change. Both come back packed in integers,
// byte i in bits 8i-8i+7: assembled in memory from single bytes and read
// back whole, they would wait for every byte store.
struct CodeFields {
  std::uint64_t codes;  // bytes 0-4
  std::uint64_t lead;   // bytes 0-3
};

std::uint64_t Byte(char c, int at) { return std::uint64_t{static_cast<unsigned char>(c)} << (8 * at); }

// What a one-byte code field becomes, and its code, for each byte value: a
// look-up instead of a chain of tests.
struct ByteRule {
  char out, code;
};
using ByteRules = std::array<ByteRule, 256>;

constexpr ByteRules MakeJustTmRules() {
  ByteRules rules{};
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    if (c == 'X' || c == 'x') {
      rules[b] = {'X', '2'};
    } else if (IsDigit(c) || c == 'C' || c == 'c') {
      rules[b] = {Upper(c), '0'};
    } else {
      rules[b] = {c, '1'};
    }
  }
  return rules;
}

constexpr ByteRules MakePecFjRules() {
  ByteRules rules{};
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b), u = Upper(c);
    if (u == 'X') {
      rules[b] = {'X', '2'};
    } else if (u == 'A' || u == 'L' || u == 'R') {
      rules[b] = {u, '0'};
    } else {
      rules[b] = {c, '1'};
    }
  }
  return rules;
}

constexpr ByteRules kJustTmRules = MakeJustTmRules();
constexpr ByteRules kPecFjRules = MakePecFjRules();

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

#if defined(__SSE2__)

// The billing block in registers, so that its check value never reads back
// fresh stores: the ten codes in bytes 0-9 of `codes`, the normalised part's
// bytes 0-15, 16-31 and 27-42 in n[0], n[1] and n[2].
struct BillingVectors {
  __m128i codes;
  __m128i n[3];
};

constexpr int kVectorBegin[3] = {0, 16, PartRegisters<kBillingLength>::kLastLoad};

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
template <int start, int width, int begin>
void PlaceField(__m128i& vector, __m128i aligned) {
  constexpr int from = (start > begin ? start : begin) - begin;
  constexpr int to = (start + width < begin + 16 ? start + width : begin + 16) - begin;
  if constexpr (from < to) {
    constexpr int shift = start + width - 16 - begin;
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

template <int start, int width>
char CheckNumericVector(const char* part, const PartMasks& m, __m128i (&n)[3]) {
  const NumericOutcome o = ClassifyNumeric<start, width>(m);
  if (o.length != 0) {
    // The 16 bytes that end with the digits, their top `length` bytes kept
    // and the others made zeros: the field's text, in the top `width`.
    const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(part + o.end - 16));
    const __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kTopBytes + o.length));
    const __m128i aligned = _mm_or_si128(_mm_and_si128(keep, window), _mm_andnot_si128(keep, _mm_set1_epi8('0')));
    PlaceField<start, width, kVectorBegin[0]>(n[0], aligned);
    PlaceField<start, width, kVectorBegin[1]>(n[1], aligned);
    PlaceField<start, width, kVectorBegin[2]>(n[2], aligned);
  }
  return o.code;
}

// The same rules as the field checks above, which stay the reference, run
// over a whole 43-byte billing part at once: the numeric fields are
// classified from masks of the whole part and only the fields that change
// are rewritten. `part` must have 16 readable bytes before it.
BillingVectors CheckBillingVectors(const char* part) {
  BillingVectors b;
  const PartRegisters<kBillingLength> r(part);
  for (int i = 0; i < 3; ++i) b.n[i] = r.v[i];
  const CodeFields c = CheckCodeFields(part);
  b.n[0] =
      _mm_or_si128(_mm_andnot_si128(_mm_cvtsi32_si128(-1), b.n[0]), _mm_cvtsi64_si128(static_cast<long long>(c.lead)));

  const PartMasks m = ClassifyPart(r);
  const char numeric[5] = {CheckNumericVector<kNumericStart, 3>(part, m, b.n), CheckNumericVector<9, 10>(part, m, b.n),
                           CheckNumericVector<19, 10>(part, m, b.n), CheckNumericVector<29, 10>(part, m, b.n),
                           CheckNumericVector<39, 4>(part, m, b.n)};
  const std::uint64_t low = c.codes | Byte(numeric[0], 5) | Byte(numeric[1], 6) | Byte(numeric[2], 7);
  const std::uint64_t high = Byte(numeric[3], 0) | Byte(numeric[4], 1);
  b.codes = _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
  return b;
}

// The codes at block[0..9], the normalised part at block[10..52]. The codes
// go first: the last six bytes of their register fall where the part is
// written next.
void StoreBillingBlock(const BillingVectors& b, char* block) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(block), b.codes);
  for (int i = 0; i < 3; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 10 + kVectorBegin[i]), b.n[i]);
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

#else

// Without vectors: the part is copied as it stands and the fields that
// change are rewritten in place. `part` must be the 43-byte billing part.
void CheckBillingPart(const char* part, char* codes, char* out) {
  std::memcpy(out, part, kBillingLength);
  const CodeFields c = CheckCodeFields(part);
  Store<5>(c.codes, codes);
  Store<4>(c.lead, out);
  const PartMasks m = ClassifyPart(part);
  const NumericOutcome o[5] = {ClassifyNumeric<kNumericStart, 3>(m), ClassifyNumeric<9, 10>(m),
                               ClassifyNumeric<19, 10>(m), ClassifyNumeric<29, 10>(m), ClassifyNumeric<39, 4>(m)};
  constexpr int kStarts[5] = {kNumericStart, 9, 19, 29, 39}, kWidths[5] = {3, 10, 10, 10, 4};
  for (int i = 0; i < 5; ++i) {
    codes[5 + i] = o[i].code;
    if (o[i].length == 0) continue;
    char* field = out + kStarts[i];
    const int pad = kWidths[i] - o[i].length;
    for (int j = 0; j < pad; ++j) field[j] = '0';
    for (int j = 0; j < o[i].length; ++j) field[pad + j] = part[o[i].end - o[i].length + j];
  }
}

#endif

}  // namespace

BillingResult CheckBilling(std::string_view billing) {
  // A part of another length is padded with spaces or cut, as the fields
  // would be cut from it; the copy also gives the bytes read before it.
  char padded[16 + kBillingLength];
  std::memset(padded, ' ', sizeof padded);
  std::memcpy(padded + 16, billing.data(), std::min(billing.size(), kBillingLength));
  BillingResult r;
#if defined(__SSE2__)
  char block[10 + kBillingLength];
  StoreBillingBlock(CheckBillingVectors(padded + 16), block);
  std::memcpy(r.codes.data(), block, 10);
  std::memcpy(r.normalised.bytes.data(), block + 10, kBillingLength);
#else
  CheckBillingPart(padded + 16, r.codes.data(), r.normalised.bytes.data());
#endif
  r.normalised.size = kBillingLength;
  return r;
}

namespace {
// Two hex digits per byte value, so that a check value is four look-ups.
constexpr std::array<std::array<char, 2>, 256> MakeHexPairs() {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::array<std::array<char, 2>, 256> pairs{};
  for (int b = 0; b < 256; ++b) pairs[b] = {kHex[b >> 4], kHex[b & 0xF]};
  return pairs;
}
constexpr auto kHexPairs = MakeHexPairs();
}  // namespace

std::array<char, 4> FormatCheckValue(std::uint16_t crc) {
  const auto& high = kHexPairs[crc >> 8];   // H1 H2
  const auto& low = kHexPairs[crc & 0xFF];  // H3 H4
  return {low[1], high[0], low[0], high[1]};
}

std::array<char, 4> CheckValue(std::string_view block) {
  std::uint16_t crc = 0;
  UpdateCrc16(block.data(), static_cast<std::uint16_t>(block.size()), crc);
  return FormatCheckValue(crc);
}

namespace {

// The identity block (result positions 5-45) is the four codes, the 17
// characters of the linkage number and the 20 of the stay number; `block`
// holds them already. Its CRC is the one piece of work that waits for the
// derive, so where the processor allows it is taken from registers: read
// back from the result line, the freshly stored pieces would hold each
// 16-byte load until the stores reach the cache.
#if ORBAL_CRC16_CARRY_LESS
__attribute__((target("pclmul,sse2"))) std::uint16_t IdentityBlockCrcCarryLess(const IdentityCodes& codes,
                                                                               const char* linkage, const char* stay) {
  // The 41 bytes right-aligned in 48: zeros 0-6, codes 7-10, linkage number
  // 11-27, stay number 28-47.
  std::uint32_t codeWord;
  std::memcpy(&codeWord, codes.data(), 4);
  const __m128i number = _mm_loadu_si128(reinterpret_cast<const __m128i*>(linkage));
  const __m128i lastOfNumber = _mm_cvtsi32_si128(static_cast<unsigned char>(linkage[16]));
  const __m128i stayHead = _mm_loadu_si128(reinterpret_cast<const __m128i*>(stay));
  const __m128i stayTail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(stay + 4));
  const __m128i c0 =
      _mm_or_si128(_mm_slli_si128(_mm_cvtsi32_si128(static_cast<int>(codeWord)), 7), _mm_slli_si128(number, 11));
  const __m128i c1 = _mm_or_si128(_mm_or_si128(_mm_srli_si128(number, 5), _mm_slli_si128(lastOfNumber, 11)),
                                  _mm_slli_si128(stayHead, 12));
  return crc16_carry_less::Crc(c0, c1, stayTail);
}
#endif

std::uint16_t IdentityBlockCrc(const char* block, const IdentityCodes& codes, const char* linkage, const char* stay) {
#if ORBAL_CRC16_CARRY_LESS
  if (Crc16UsingCarryLess()) return IdentityBlockCrcCarryLess(codes, linkage, stay);
#else
  (void)codes, (void)linkage, (void)stay;
#endif
  std::uint16_t crc = 0;
  UpdateCrc16(block, 41, crc);
  return crc;
}

// Writes the billing block (result positions 50-102: ten codes, 43
// normalised bytes) at `block` and returns its CRC. The part is read where
// it lies in the request: the identity part before it gives the 16 bytes
// the numeric fields may read before theirs.
std::uint16_t BillingBlock(const char* part, char* block) {
  std::uint16_t crc = 0;
#if defined(__SSE2__)
  const BillingVectors b = CheckBillingVectors(part);
  StoreBillingBlock(b, block);
#if ORBAL_CRC16_CARRY_LESS
  if (Crc16UsingCarryLess()) return BillingBlockCrc(b);
#endif
#else
  CheckBillingPart(part, block, block + 10);
#endif
  UpdateCrc16(block, 10 + kBillingLength, crc);
  return crc;
}

}  // namespace

ResultLine AnonymiseRequest(std::string_view request) {
  ResultLine result;
  auto& out = result.bytes;
  const bool full = request.size() == kFullRequestLength;
  const std::string_view identity = full ? request.substr(0, kIdentityLength) : request;

  if (!UsableIdentityLength(identity.size())) {
    std::memcpy(out.data(), kLengthRejectionLine.data(), kLengthRejectionLine.size());
    out[kLengthRejectionLine.size()] = '\0';
    result.size = kLengthRejectionLine.size() + 1;
    return result;
  }

  const PaddedIdentity p(identity);

  // The library gets each field as a terminated text, as it stands whatever
  // its code, NUL and control bytes included. Each copy is made with one
  // store (the identity part is 42 bytes, so 16 can be read from the start of
  // the number): the library reads them back in words at once, and a word
  // read over several smaller fresh stores would stall on every request.
  char nir[16];
  std::memcpy(nir, p.nir().data(), 16);
  nir[13] = '\0';
  // ddmmyyyy becomes yyyymmdd in one word.
  const std::uint64_t ddmmyyyy = Load<8>(p.birth().data());
  const std::uint64_t yyyymmdd = (ddmmyyyy >> 32) | ((ddmmyyyy >> 16 & 0xFFFF) << 32) | ((ddmmyyyy & 0xFFFF) << 48);
  char birth[9];
  Store<8>(yyyymmdd, birth);
  birth[8] = '\0';
  const char sex[2] = {p.sex()[0], '\0'};
  // The output area is the result line's own bytes 9-26: the library writes
  // the linkage number straight into place (positions 9-25), and the 18th
  // byte is the stay number's first, written afterwards. '?' is outside the
  // linkage alphabet: should the library ever refuse to derive, the line
  // shows it plainly and carries no NUL that would cut a server reply short.
  char* const area = out.data() + 8;
  static_assert(8 + kLibraryOutputArea <= kIdentityResultLength);
  std::memset(area, '?', kLibraryOutputArea);
  std::int32_t status = 0;
  ANODRUV_1("1", &status, nir, birth, sex, area);

  // Nothing below but the identity check value needs the linkage number:
  // the checks and the whole billing block come after the call so that they
  // run while the derive is still finishing.
  const IdentityCodes codes = CheckIdentityPart(p.data());
  if (full) {
    const auto billingCheck = FormatCheckValue(BillingBlock(request.data() + kIdentityLength, out.data() + 49));
    std::memcpy(out.data() + 45, billingCheck.data(), 4);
    out[kFullResultLength] = '\0';
    result.size = kFullResultLength + 1;
  } else {
    std::memset(out.data() + kIdentityResultLength, 0, out.size() - kIdentityResultLength);
    result.size = kIdentityResultLength + 1;
  }

  // Identity block, result positions 5-45.
  std::memcpy(out.data() + 4, codes.data(), 4);
  std::memcpy(out.data() + 25, p.stay().data(), 20);
  const auto identityCheck = FormatCheckValue(IdentityBlockCrc(out.data() + 4, codes, area, p.stay().data()));
  std::memcpy(out.data(), identityCheck.data(), 4);
  return result;
}

ResultLine ProcessRequest(std::string_view request) {
  if (HoldsLibraryTurn()) return AnonymiseRequest(request);
  const LibraryTurn turn;
  return AnonymiseRequest(request);
}

}  // namespace orbal
