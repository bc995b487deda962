#include "anonym.h"

#include <algorithm>
#include <cstring>

#include "CRC16.h"
#include "brume1.h"
#include "date_settings.h"

namespace orbal {

namespace {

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

// The identity part padded with spaces to 42 bytes, kept on the stack.
struct PaddedIdentity {
  char bytes[kIdentityLength];

  explicit PaddedIdentity(std::string_view text) {
    const std::size_t n = std::min(text.size(), kIdentityLength);
    std::memcpy(bytes, text.data(), n);
    std::memset(bytes + n, ' ', kIdentityLength - n);
  }
  std::string_view nir() const { return {bytes, 13}; }
  std::string_view birth() const { return {bytes + 13, 8}; }
  std::string_view sex() const { return {bytes + 21, 1}; }
  std::string_view stay() const { return {bytes + 22, 20}; }
};

IdentityCodes CheckPadded(const PaddedIdentity& p) {
  return {CheckNir(p.nir()), CheckBirthDate(p.birth()), CheckSex(p.sex()), CheckStayNumber(p.stay())};
}

bool UsableIdentityLength(std::size_t length) {
  return length >= kShortestIdentityRequest && length <= kIdentityLength;
}

}  // namespace

void BillingText::Append(std::string_view s) {
  const std::size_t n = std::min(s.size(), bytes.size() - size);
  std::memcpy(bytes.data() + size, s.data(), n);
  size += n;
}

char CheckNir(std::string_view f) {
  if (Trim(f).size() != 13) return '1';
  if (f == kNirMarker) return '2';
  // Positions 6 and 7 may hold letters (the Corsican department codes), so
  // they are left out of the digit test.
  for (std::size_t i = 0; i < 13; ++i)
    if (i != 5 && i != 6 && !IsDigit(f[i])) return '3';
  switch (f[0]) {
    case '1': case '2': case '5': case '6': case '7': case '8':
      return '0';
    default:
      return '4';
  }
}

char CheckBirthDate(std::string_view f) {
  if (Trim(f).size() != 8) return '1';
  if (f == kBirthDateMarker) return '2';
  if (!AllDigits(f)) return '3';
  ForceShortDateFormat();
  const int day = TwoDigits(f.data());
  const int month = TwoDigits(f.data() + 2);
  const int year = TwoDigits(f.data() + 4) * 100 + TwoDigits(f.data() + 6);
  if (year < 1 || month < 1 || month > 12) return '4';
  if (day < 1 || day > DaysInMonth(month, year)) return '4';
  return '0';
}

char CheckSex(std::string_view f) {
  if (f == kSexMarker) return '1';
  if (f == "1" || f == "2") return '0';
  return '2';
}

char CheckStayNumber(std::string_view f) { return Trim(f).empty() ? '1' : '0'; }

IdentityCodes CheckIdentity(std::string_view identity) {
  if (!UsableIdentityLength(identity.size())) return {'9', '9', '9', '9'};
  return CheckPadded(PaddedIdentity(identity));
}

char CheckCodeJustTm(std::string_view f, BillingText& normalised) {
  const char c = f.size() == 1 ? f[0] : '\0';
  if (f.size() == 1 && (c == 'X' || c == 'x')) {
    normalised.Append("X");
    return '2';
  }
  if (f.size() == 1 && (IsDigit(c) || c == 'C' || c == 'c')) {
    const char up = Upper(c);
    normalised.Append({&up, 1});
    return '0';
  }
  normalised.Append(f);
  return '1';
}

char CheckCodePecFj(std::string_view f, BillingText& normalised) {
  const char c = f.size() == 1 ? Upper(f[0]) : '\0';
  if (c == 'X') {
    normalised.Append("X");
    return '2';
  }
  if (c == 'A' || c == 'L' || c == 'R') {
    normalised.Append({&c, 1});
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
  static constexpr std::string_view kZeros = "0000000000";
  std::size_t pad = width - digits.size();
  while (pad > 0) {
    const std::size_t n = std::min(pad, kZeros.size());
    normalised.Append(kZeros.substr(0, n));
    pad -= n;
  }
  normalised.Append(digits);
  return '0';
}

BillingResult CheckBilling(std::string_view billing) {
  BillingResult r;
  auto field = [&](std::size_t start, std::size_t width) { return billing.substr(start - 1, width); };
  r.codes[0] = CheckCodeJustTm(field(1, 1), r.normalised);
  r.codes[1] = CheckCodePecFj(field(2, 1), r.normalised);
  r.codes[2] = CheckNatAssur(field(3, 2), r.normalised);
  r.codes[3] = CheckSejFactAm(field(5, 1), r.normalised);
  r.codes[4] = CheckFact18Euro(field(6, 1), r.normalised);
  r.codes[5] = CheckNumeric(field(7, 3), 3, r.normalised);
  r.codes[6] = CheckNumeric(field(10, 10), 10, r.normalised);
  r.codes[7] = CheckNumeric(field(20, 10), 10, r.normalised);
  r.codes[8] = CheckNumeric(field(30, 10), 10, r.normalised);
  r.codes[9] = CheckNumeric(field(40, 4), 4, r.normalised);
  return r;
}

std::array<char, 4> FormatCheckValue(std::uint16_t crc) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const char h1 = kHex[(crc >> 12) & 0xF];
  const char h2 = kHex[(crc >> 8) & 0xF];
  const char h3 = kHex[(crc >> 4) & 0xF];
  const char h4 = kHex[crc & 0xF];
  return {h4, h1, h3, h2};
}

std::array<char, 4> CheckValue(std::string_view block) {
  std::uint16_t crc = 0;
  UpdateCrc16(block.data(), static_cast<std::uint16_t>(block.size()), crc);
  return FormatCheckValue(crc);
}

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

  // The library reads its arguments as C strings; each field goes over as
  // it stands, whatever its code, NUL and control bytes included.
  char nir[14];
  std::memcpy(nir, p.nir().data(), 13);
  nir[13] = '\0';
  const char* b = p.birth().data();  // ddmmyyyy
  const char birth[9] = {b[4], b[5], b[6], b[7], b[2], b[3], b[0], b[1], '\0'};
  const char sex[2] = {p.sex()[0], '\0'};
  // '?' is outside the linkage alphabet: should the library ever refuse to
  // derive, the line shows it plainly and carries no NUL that would cut a
  // server reply short.
  char area[kLibraryOutputArea];
  std::memset(area, '?', sizeof area);
  std::int32_t status = 0;
  ANODRUV_1("1", &status, nir, birth, sex, area);

  // Identity block, result positions 5-45.
  std::memcpy(out.data() + 4, codes.data(), 4);
  std::memcpy(out.data() + 8, area, kLinkageNumberWidth);
  std::memcpy(out.data() + 25, p.stay().data(), 20);
  const auto identityCheck = CheckValue({out.data() + 4, 41});
  std::memcpy(out.data(), identityCheck.data(), 4);

  if (!full) {
    out[kIdentityResultLength] = '\0';
    result.size = kIdentityResultLength + 1;
    return result;
  }

  // Billing block, result positions 50-102.
  const BillingResult billing = CheckBilling(request.substr(kIdentityLength, kBillingLength));
  std::memcpy(out.data() + 49, billing.codes.data(), 10);
  std::memcpy(out.data() + 59, billing.normalised.bytes.data(), kBillingLength);
  const auto billingCheck = CheckValue({out.data() + 49, 53});
  std::memcpy(out.data() + 45, billingCheck.data(), 4);
  out[kFullResultLength] = '\0';
  result.size = kFullResultLength + 1;
  return result;
}

ResultLine ProcessRequest(std::string_view request) { return AnonymiseRequest(request); }

}  // namespace orbal
