#include "app/address_entry.h"

#include <algorithm>
#include <string>

namespace orbal::app {
namespace {

constexpr std::size_t kGroupCount = 4;
constexpr std::size_t kGroupWidth = 3;
constexpr std::size_t kPortDigits = 5;

bool IsBlank(char c) { return c == ' ' || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool AllDigits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), IsDigit); }

std::string_view TrimBlanks(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// Value of a text of digits, capped so that a long text cannot overflow.
long NumberOf(std::string_view digits) {
  long value = 0;
  for (char c : digits) value = std::min(value * 10 + (c - '0'), 1'000'000L);
  return value;
}

}  // namespace

std::string NormaliseAddress(std::string_view fieldText) {
  std::string address;
  for (std::size_t g = 0; g < kGroupCount; ++g) {
    std::string group;
    for (std::size_t k = 0; k < kGroupWidth; ++k) {
      const std::size_t at = g * (kGroupWidth + 1) + k;
      // A blank inside a group (a digit deleted in the middle) is dropped
      // with the others: the stored group is the digits that were typed.
      if (at < fieldText.size() && !IsBlank(fieldText[at])) group += fieldText[at];
    }
    // Trimmed in place: assigning the group a piece of itself makes GCC's
    // -O3 see an overlapping copy that cannot happen.
    if (AllDigits(group)) {
      const auto first = group.find_first_not_of('0');
      if (first == std::string::npos)
        group.assign(1, '0');
      else
        group.erase(0, first);
    } else if (group.empty()) {
      group.assign(1, '0');
    }
    if (g > 0) address += '.';
    address += group;
  }
  return address;
}

std::optional<std::string> AddressRefusal(std::string_view address) {
  std::size_t groups = 0;
  bool wellFormed = true;
  bool inRange = true;
  for (std::size_t start = 0;;) {
    const auto dot = address.find('.', start);
    const std::string_view group = address.substr(start, dot == std::string_view::npos ? dot : dot - start);
    ++groups;
    if (!AllDigits(group) || group.size() > kGroupWidth)
      wellFormed = false;
    else if (NumberOf(group) > 255)
      inRange = false;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (!wellFormed || groups != kGroupCount)
    return "Adresse invalide : une adresse est formée de quatre nombres séparés par des points !";
  if (!inRange) return "Adresse invalide : chaque nombre d'une adresse doit être compris entre 0 et 255 !";
  return std::nullopt;
}

std::optional<std::string> PortRefusal(std::string_view trimmedText) {
  if (trimmedText.empty()) return std::nullopt;
  if (AllDigits(trimmedText) && NumberOf(trimmedText) <= 65535) return std::nullopt;
  return "Port invalide : le port doit être compris entre 0 et 65535 !";
}

std::string PortFieldText(std::string_view storedText, int readAsInteger) {
  const std::string_view text = TrimBlanks(storedText);
  if (AllDigits(text) && text.size() <= kPortDigits) return std::string(text);
  if (readAsInteger >= 0 && readAsInteger <= 65535) return std::to_string(readAsInteger);
  return {};
}

}  // namespace orbal::app
