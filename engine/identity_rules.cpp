// The identity codes, rule by rule in the order the field descriptions give
// them: the first rule that applies decides a field's code.
#include <algorithm>
#include <cstring>

#include "base/date_settings.h"
#include "engine/anonym.h"
#include "engine/field_reading.h"
#include "engine/request_layout.h"

namespace orbal {

char CheckNir(std::string_view f) {
  if (Trim(f).size() != 13) return '1';
  if (f == kNirMarker) return '2';
  // Positions 6 and 7 may hold letters (the Corsican department codes): no
  // rule examines them.
  for (std::size_t i = 0; i < 13; ++i) {
    if (i == 5 || i == 6) continue;
    if (!IsDigit(f[i])) return '3';
  }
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
  if (Trim(f).size() != 8) return '1';
  if (f == kBirthDateMarker) return '2';
  if (!AllDigits(f)) return '3';
  ForceShortDateFormat();
  return IsValidDayMonthYear(f) ? '0' : '4';
}

char CheckSex(std::string_view f) {
  if (f == kSexMarker) return '1';
  if (f == "1" || f == "2") return '0';
  return '2';
}

char CheckStayNumber(std::string_view f) { return Trim(f).empty() ? '1' : '0'; }

IdentityCodes CheckIdentity(std::string_view identity) {
  if (identity.size() > kIdentityLength || identity.size() < kShortestIdentityRequest) return {'9', '9', '9', '9'};
  char padded[kIdentityLength];
  std::memset(padded, ' ', sizeof padded);
  std::memcpy(padded, identity.data(), identity.size());
  const std::string_view part(padded, sizeof padded);
  return {CheckNir(request::kNir.Of(part)), CheckBirthDate(request::kBirthDate.Of(part)),
          CheckSex(request::kSex.Of(part)), CheckStayNumber(request::kStayNumber.Of(part))};
}

}  // namespace orbal
