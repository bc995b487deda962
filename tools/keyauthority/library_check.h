#pragma once
// The key check value and the verdict on a key image, both computed by the
// library's own code, whose objects orbal-keys links: what a site's programs
// will find is what the key officer is told.
#include <string>
#include <string_view>

#include "tools/keyauthority/authority.h"

namespace orbal::keys {

// The check identity as the library receives it: social-security number
// 0000000000000, birth date 1 January 1900 written yyyymmdd, sex 1 (the
// programs read it from a VID-HOSP record as 0000000000000 01011900 1).
inline constexpr char kCheckNir[] = "0000000000000";
inline constexpr char kCheckBirth[] = "19000101";
inline constexpr char kCheckSex[] = "1";

// The 17-character check value of a link key (32 hexadecimal digits, as in
// authority.json), by the library's derivation.
std::string checkValueOfLinkKey(std::string_view linkKeyHex);

// The check value that an image of share `number` (2 to 5, its value in
// hexadecimal as in authority.json) gives: the library's key assembly on
// `builtin`, then its derivation. Throws when the library refuses the share.
std::string checkValueOfShare(const BuiltinRecord& builtin, int number, std::string_view shareHex);

struct ImageVerdict {
  int code = -1;           // the loader's result: 0 loaded, 1, 2 or 3
  int share = 0;           // the image's share number, when loaded
  std::string checkValue;  // when loaded
};

// Loads `image` with the library's loader against `builtin` (nullptr: the
// material compiled into this program), derives the check value through the
// library's entry as the programs do, then wipes the key.
ImageVerdict verifyImage(const std::string& image, const BuiltinRecord* builtin);

// The authority's name as `orbal-keys new` gives it: its holder number.
std::string authorityName(const BuiltinRecord& builtin);
std::string compiledAuthorityName();

}  // namespace orbal::keys
