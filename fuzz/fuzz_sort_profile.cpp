// Any byte string as a sort profile. A second reader, written apart from the
// component's, says which texts are valid: the four commands, each once, in
// any order, each line ended by CR LF, the key's offset and length decimal
// numbers up to the bound. Both must agree on validity and on the key.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "components/sortsol/sort_profile.h"

namespace {

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

// A run of decimal digits up to the bound; leading zeros are allowed.
std::optional<std::size_t> Count(std::string_view text) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const std::size_t first = std::min(text.find_first_not_of('0'), text.size());
  const std::string_view significant = text.substr(first);
  if (significant.size() > 7) return std::nullopt;  // the bound has 7 digits
  std::size_t value = 0;
  for (const char c : significant) value = value * 10 + static_cast<std::size_t>(c - '0');
  if (value > sortsol::kMaxKeyField) return std::nullopt;
  return value;
}

std::optional<sortsol::SortSettings> Reference(std::string_view profile) {
  static constexpr std::string_view kForce = "FORCECREATEOUTPUT(TRUE)";
  static constexpr std::string_view kFileType = "FILETYPE(DELIMITED,\"0x00\",\"0x0D,0x0A\")";
  static constexpr std::string_view kFilter = "FILTER(DUPLICATES,KEYS)";
  static constexpr std::string_view kKeyHead = "KEY(String,ASC,0,";
  int force = 0, fileType = 0, key = 0, filter = 0;
  sortsol::SortSettings settings;
  while (!profile.empty()) {
    const std::size_t end = profile.find("\r\n");
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view line = profile.substr(0, end);
    profile.remove_prefix(end + 2);
    if (line == kForce) {
      ++force;
    } else if (line == kFileType) {
      ++fileType;
    } else if (line == kFilter) {
      ++filter;
    } else if (line.substr(0, kKeyHead.size()) == kKeyHead && line.back() == ')') {
      const std::string_view numbers = line.substr(kKeyHead.size(), line.size() - kKeyHead.size() - 1);
      const std::size_t comma = numbers.find(',');
      if (comma == std::string_view::npos) return std::nullopt;
      const auto offset = Count(numbers.substr(0, comma));
      const auto length = Count(numbers.substr(comma + 1));
      if (!offset || !length) return std::nullopt;
      settings.keyOffset = *offset;
      settings.keyLength = *length == 0 ? sortsol::kDefaultKeyLength : *length;
      ++key;
    } else {
      return std::nullopt;
    }
    if (force > 1 || fileType > 1 || key > 1 || filter > 1) return std::nullopt;
  }
  if (force != 1 || fileType != 1 || key != 1 || filter != 1) return std::nullopt;
  return settings;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view profile(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto parsed = sortsol::ParseSortProfile(profile, &error);
  const auto expected = Reference(profile);
  Require(parsed.has_value() == expected.has_value());
  if (!parsed) {
    Require(!error.empty());
    return 0;
  }
  Require(parsed->keyOffset == expected->keyOffset && parsed->keyLength == expected->keyLength);
  Require(parsed->keyLength != 0);
  return 0;
}
