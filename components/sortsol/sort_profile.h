#pragma once
// The profile language of the sort component: one command per line, each
// line ended by CR LF. The component speaks exactly the four commands that
// the conversion sends, each once, in any order:
//
//   FORCECREATEOUTPUT(TRUE)                   the output exists even when empty
//   FILETYPE(DELIMITED,"0x00","0x0D,0x0A")    text records ended by CR LF
//   KEY(String,ASC,0,<offset>,<length>)       one ascending byte-string key
//   FILTER(DUPLICATES,KEYS)                   drop records repeating a key
//
// Only the key's offset and length are free; a length of 0 means the default
// width of kDefaultKeyLength bytes (the stay number). Keywords are matched
// exactly, case included: a profile the component would misread is refused
// rather than guessed at.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sortsol {

inline constexpr std::size_t kDefaultKeyLength = 20;
// Offsets and lengths beyond this are refused: no record of a text file the
// component sorts comes near it, and it keeps offset + length from overflowing.
inline constexpr std::size_t kMaxKeyField = 1u << 20;

struct SortSettings {
  std::size_t keyOffset = 0;
  std::size_t keyLength = kDefaultKeyLength;  // never 0 once parsed
};

// The key of a valid profile; nullopt with *error set to the reason otherwise.
std::optional<SortSettings> ParseSortProfile(std::string_view profile, std::string* error);

}  // namespace sortsol
