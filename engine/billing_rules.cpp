// The billing codes and normalised texts, field by field as the field
// descriptions give them. Each check appends exactly its field's width.
#include <algorithm>
#include <cstring>

#include "engine/anonym.h"
#include "engine/field_reading.h"
#include "engine/request_layout.h"

namespace orbal {

char CheckCodeJustTm(std::string_view f, BillingText& normalised) {
  if (f == "X" || f == "x") {
    normalised.Append('X');
    return '2';
  }
  if (f.size() == 1 && (IsDigit(f[0]) || f[0] == 'C' || f[0] == 'c')) {
    normalised.Append(Upper(f[0]));
    return '0';
  }
  normalised.Append(f);
  return '1';
}

char CheckCodePecFj(std::string_view f, BillingText& normalised) {
  if (f == "X" || f == "x") {
    normalised.Append('X');
    return '2';
  }
  if (f.size() == 1 && (Upper(f[0]) == 'A' || Upper(f[0]) == 'L' || Upper(f[0]) == 'R')) {
    normalised.Append(Upper(f[0]));
    return '0';
  }
  normalised.Append(f);
  return '1';
}

char CheckNatAssur(std::string_view f, BillingText& normalised) {
  // The field is two characters wide; what is longer was rejected with the
  // record's length. The loop's own bound keeps GCC's -O3 from believing
  // the copy can run past the array.
  char upper[2] = {};
  std::size_t n = 0;
  for (; n < sizeof upper && n < f.size(); ++n) upper[n] = Upper(f[n]);
  const std::string_view v(upper, n);
  normalised.Append(v);
  if (v == "XX") return '2';
  if (v == "10" || v == "13" || v == "30" || v == "41" || v == "90") return '0';
  return '1';
}

char CheckSejFactAm(std::string_view f, BillingText& normalised) {
  normalised.Append(f);
  return f == "0" || f == "1" || f == "2" || f == "3" ? '0' : '1';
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

BillingResult CheckBilling(std::string_view billing) {
  // A part of another length is padded with spaces or cut, as the fields
  // would be cut from it.
  char padded[kBillingLength];
  std::memset(padded, ' ', sizeof padded);
  std::memcpy(padded, billing.data(), std::min(billing.size(), sizeof padded));
  const std::string_view part(padded, sizeof padded);

  BillingResult r;
  BillingText& n = r.normalised;
  r.codes[0] = CheckCodeJustTm(request::kCodeJustTm.Of(part), n);
  r.codes[1] = CheckCodePecFj(request::kCodePecFj.Of(part), n);
  r.codes[2] = CheckNatAssur(request::kNatAssur.Of(part), n);
  r.codes[3] = CheckSejFactAm(request::kSejFactAm.Of(part), n);
  r.codes[4] = CheckFact18Euro(request::kFact18Euro.Of(part), n);
  for (std::size_t i = 0; i < request::kNumericFields.size(); ++i) {
    const request::FieldCut field = request::kNumericFields[i];
    r.codes[5 + i] = CheckNumeric(field.Of(part), field.width, n);
  }
  return r;
}

}  // namespace orbal
