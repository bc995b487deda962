#pragma once
// Making an authority and issuing key images from it.
#include <filesystem>
#include <string>
#include <string_view>

#include "tools/keyauthority/authority.h"
#include "tools/keyauthority/secret.h"

namespace orbal::keys {

inline constexpr const char* kBuiltinLabel = "DORE01";
inline constexpr const char* kImageLabel = "AMBHO1";

// A fresh authority: root and built-in holder keys and certificates, a random
// secret split 2-out-of-5, share 1 sealed for the library. Checked with
// checkAuthority before it is returned.
AuthorityRecord createAuthority();

// Every relation the library relies on at load time and at key assembly;
// throws std::runtime_error naming the first one that does not hold.
void checkAuthority(const AuthorityRecord& authority);

struct IssueOptions {
  int share = 2;          // whose value is sealed, 2 to 5
  int sealedNumber = -1;  // number written in the seal; -1 means `share`
  std::string label = kImageLabel;
  bool foreignRoot = false;  // sign with a fresh root the library does not know
};

struct IssuedImage {
  Secret text;  // its seal opens with the public key inside it
  std::string holder;
  std::string serial;
};

IssuedImage issueImage(const AuthorityRecord& authority, const IssueOptions& options);

// The 16 LinkKey bytes (derive's order) of a secret, as 32 hexadecimal digits.
Secret linkKeyHex(std::string_view secretHex);

// Writes with mode 0600 from the start, so private material is never
// readable by others even for a moment. Refuses to replace an existing file
// unless `replace`.
void writePrivateFile(const std::filesystem::path& path, std::string_view text, bool replace);

}  // namespace orbal::keys
