#include "anonym.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "CRC16.h"
#include "byte_words.h"
#include "brume1.h"
#include "crc16_carry_less.h"
#include "date_settings.h"

namespace orbal {

namespace {

using namespace words;

// Space and every control character count as blank when a field is trimmed;
// bytes are compared unsigned so that accented letters (0x80 and up) stay.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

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

  std::string_view nir() const { return {bytes_, 13}; }
  std::string_view birth() const { return {bytes_ + 13, 8}; }
  std::string_view sex() const { return {bytes_ + 21, 1}; }
  std::string_view stay() const { return {bytes_ + 22, 20}; }

 private:
  const char* bytes_;
  char padded_[kIdentityLength];
};

IdentityCodes CheckPadded(const PaddedIdentity& p) {
  return {CheckNir(p.nir()), CheckBirthDate(p.birth()), CheckSex(p.sex()), CheckStayNumber(p.stay())};
}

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
  const std::uint64_t head = Load<8>(f.data());     // positions 1-8
  const std::uint64_t tail = Load<8>(f.data() + 5); // positions 6-13
  if (head == kEightX && tail == kEightX) return '2';
  // Positions 6 and 7 may hold letters (the Corsican department codes), so
  // they are left out of the digit test.
  constexpr std::uint64_t kHeadDigits = HighBytes(0, 5), kTailDigits = HighBytes(2, 8);
  if ((DigitBytes(head) & kHeadDigits) != kHeadDigits || (DigitBytes(tail) & kTailDigits) != kTailDigits) return '3';
  switch (f[0]) {
    case '1': case '2': case '5': case '6': case '7': case '8':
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
    const std::uint64_t kept = KeptBytes(Load<8>(f.data())) | KeptBytes(Load<8>(f.data() + 8)) |
                               KeptBytes(Load<8>(f.data() + 12));
    return kept == 0 ? '1' : '0';
  }
  return Trim(f).empty() ? '1' : '0';
}

IdentityCodes CheckIdentity(std::string_view identity) {
  if (!UsableIdentityLength(identity.size())) return {'9', '9', '9', '9'};
  return CheckPadded(PaddedIdentity(identity));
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

// The numeric fields as (start in the billing part, width).
struct NumericField {
  int start, width;
};
constexpr NumericField kNumericFields[5] = {{6, 3}, {9, 10}, {19, 10}, {29, 10}, {39, 4}};
constexpr int kNumericStart = 6;  // the numeric fields fill positions 6-42

}  // namespace

// The same rules as the field checks above, which stay the reference, run
// over the whole billing part at once: it is copied as it stands, each field
// is then normalised in place, and the numeric fields are classified eight
// bytes at a time, so that a request's checks stay cheap next to its derive.
BillingResult CheckBilling(std::string_view billing) {
  BillingResult r;
  char* out = r.normalised.bytes.data();
  // A part of another length is padded with spaces or cut, as the fields
  // would be cut from it.
  if (billing.size() >= kBillingLength) {
    std::memcpy(out, billing.data(), kBillingLength);
  } else {
    std::memcpy(out, billing.data(), billing.size());
    std::memset(out + billing.size(), ' ', kBillingLength - billing.size());
  }
  r.normalised.size = kBillingLength;

  const char justTm = out[0];
  if (justTm == 'X' || justTm == 'x') {
    out[0] = 'X';
    r.codes[0] = '2';
  } else if (IsDigit(justTm) || justTm == 'C' || justTm == 'c') {
    out[0] = Upper(justTm);
    r.codes[0] = '0';
  } else {
    r.codes[0] = '1';
  }

  const char pecFj = Upper(out[1]);
  if (pecFj == 'X' || pecFj == 'A' || pecFj == 'L' || pecFj == 'R') {
    out[1] = pecFj;
    r.codes[1] = pecFj == 'X' ? '2' : '0';
  } else {
    r.codes[1] = '1';
  }

  out[2] = Upper(out[2]);
  out[3] = Upper(out[3]);
  const std::string_view natAssur(out + 2, 2);
  r.codes[2] = natAssur == "XX" ? '2'
               : (natAssur == "10" || natAssur == "13" || natAssur == "30" || natAssur == "41" || natAssur == "90")
                   ? '0'
                   : '1';
  r.codes[3] = out[4] >= '0' && out[4] <= '3' ? '0' : '1';
  r.codes[4] = out[5] == '0' || out[5] == '1' ? '0' : '1';

  // Bit j of `digits` and `kept` stands for byte kNumericStart + j. The
  // words are read from the request itself, not from the fresh copy: a word
  // read over the copy's recent stores would wait for them. The last word
  // ends at the part's last byte and is shifted down; its top bytes, zero,
  // count as neither digit nor kept.
  const char* src = billing.size() >= kBillingLength ? billing.data() : out;
  std::uint64_t digits = 0, kept = 0;
  for (int w = 0; w < 5; ++w) {
    const std::uint64_t v = w < 4 ? Load<8>(src + kNumericStart + 8 * w) : Load<8>(src + kBillingLength - 8) >> 24;
    digits |= std::uint64_t{Gather(DigitBytes(v))} << (8 * w);
    kept |= std::uint64_t{Gather(KeptBytes(v))} << (8 * w);
  }
  for (int i = 0; i < 5; ++i) {
    const int start = kNumericFields[i].start - kNumericStart, width = kNumericFields[i].width;
    const std::uint64_t field = ((std::uint64_t{1} << width) - 1) << start;
    char& code = r.codes[5 + i];
    if ((digits & field) == field) {  // digits only: already normalised
      code = '0';
      continue;
    }
    const std::uint64_t left = kept & field;
    if (left == 0) {
      code = '1';
      continue;
    }
    const int first = std::countr_zero(left), last = 63 - std::countl_zero(left);
    const std::uint64_t span = (std::uint64_t{2} << last) - (std::uint64_t{1} << first);
    if ((digits & span) != span) {
      code = '1';
      continue;
    }
    // Blanks around the digits: right-align them and pad with zeros.
    const int length = last - first + 1;
    char* f = out + kNumericStart + start;
    std::memmove(f + width - length, src + kNumericStart + first, static_cast<std::size_t>(length));
    std::memset(f, '0', static_cast<std::size_t>(width - length));
    code = '0';
  }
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
// characters of the linkage number and the 20 of the stay number. Its CRC is
// the one piece of work that waits for the derive, so it is taken from
// registers: read back from the result line, the freshly stored pieces would
// hold each 16-byte load until the stores reach the cache.
#if ORBAL_CRC16_CARRY_LESS
__attribute__((target("pclmul,sse2"))) std::uint16_t IdentityBlockCrc(const IdentityCodes& codes, const char* linkage,
                                                                      const char* stay) {
  // The 41 bytes right-aligned in 48: zeros 0-6, codes 7-10, linkage number
  // 11-27, stay number 28-47.
  std::uint32_t codeWord;
  std::memcpy(&codeWord, codes.data(), 4);
  const __m128i number = _mm_loadu_si128(reinterpret_cast<const __m128i*>(linkage));
  const __m128i lastOfNumber = _mm_cvtsi32_si128(static_cast<unsigned char>(linkage[16]));
  const __m128i stayHead = _mm_loadu_si128(reinterpret_cast<const __m128i*>(stay));
  const __m128i stayTail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(stay + 4));
  const __m128i c0 = _mm_or_si128(_mm_slli_si128(_mm_cvtsi32_si128(static_cast<int>(codeWord)), 7),
                                  _mm_slli_si128(number, 11));
  const __m128i c1 = _mm_or_si128(_mm_or_si128(_mm_srli_si128(number, 5), _mm_slli_si128(lastOfNumber, 11)),
                                  _mm_slli_si128(stayHead, 12));
  return crc16_carry_less::Crc(c0, c1, stayTail);
}
#endif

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
  const IdentityCodes codes = CheckPadded(p);

  // The billing block does not need the linkage number. Done before the
  // call, its stores and the CRC reading them back settle while the derive
  // runs, instead of waiting behind it.
  if (full) {
    // Billing block, result positions 50-102.
    const BillingResult billing = CheckBilling(request.substr(kIdentityLength, kBillingLength));
    std::memcpy(out.data() + 49, billing.codes.data(), 10);
    std::memcpy(out.data() + 59, billing.normalised.bytes.data(), kBillingLength);
    const auto billingCheck = CheckValue({out.data() + 49, 53});
    std::memcpy(out.data() + 45, billingCheck.data(), 4);
    out[kFullResultLength] = '\0';
    result.size = kFullResultLength + 1;
  } else {
    out[kIdentityResultLength] = '\0';
    result.size = kIdentityResultLength + 1;
  }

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

  // Identity block, result positions 5-45.
  std::memcpy(out.data() + 4, codes.data(), 4);
  std::memcpy(out.data() + 25, p.stay().data(), 20);
  std::uint16_t identityCrc = 0;
#if ORBAL_CRC16_CARRY_LESS
  if (Crc16UsingCarryLess()) {
    identityCrc = IdentityBlockCrc(codes, area, p.stay().data());
  } else {
    UpdateCrc16(out.data() + 4, 41, identityCrc);
  }
#else
  UpdateCrc16(out.data() + 4, 41, identityCrc);
#endif
  const auto identityCheck = FormatCheckValue(identityCrc);
  std::memcpy(out.data(), identityCheck.data(), 4);
  return result;
}

ResultLine ProcessRequest(std::string_view request) { return AnonymiseRequest(request); }

}  // namespace orbal
