#pragma once
// How the field rules read a field's bytes. Bytes are compared unsigned, so
// that accented letters (0x80 and up) are neither blank nor digits.
#include <string_view>

namespace orbal {

// Space and every control character: what trimming removes.
constexpr bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Only the letters a-z change.
constexpr char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

constexpr std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

constexpr bool AllDigits(std::string_view s) {
  for (const char c : s)
    if (!IsDigit(c)) return false;
  return true;
}

// Eight digits read day (2), month (2), year (4), whatever the regional
// settings: a date of the proleptic Gregorian calendar, years 1 to 9999, with
// no other bound.
constexpr bool IsValidDayMonthYear(std::string_view ddmmyyyy) {
  const auto number = [&](std::size_t from, std::size_t width) {
    int n = 0;
    for (std::size_t i = from; i < from + width; ++i) n = n * 10 + (ddmmyyyy[i] - '0');
    return n;
  };
  const int day = number(0, 2), month = number(2, 2), year = number(4, 4);
  if (year < 1 || month < 1 || month > 12) return false;
  constexpr int kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int days = month == 2 && leap ? 29 : kDaysInMonth[month - 1];
  return day >= 1 && day <= days;
}

}  // namespace orbal
