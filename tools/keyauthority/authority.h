#pragma once
// The authority manifest (authority.json): what an authority holds, as text.
// Every number is hexadecimal, most significant digit first; 128-bit values
// are one number. Reading validates forms and sizes, so that a damaged
// manifest stops the build with a message instead of compiling wrong keys.
// Private exponents, shares, the secret and the link key are Secrets; a
// message about one of them names the member and never quotes its value.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "tools/keyauthority/json.h"
#include "tools/keyauthority/secret.h"

namespace orbal::keys {

struct CertificateRecord {
  std::string kind;     // "C" root, "D" holder
  std::string holder;   // 24 characters
  std::string serial;   // 12 characters
  std::string version;  // 1 character
  std::string n, e, nprime, r2, signature;
};

struct BuiltinRecord {
  CertificateRecord root;
  CertificateRecord holder;
  // The seal opens with the holder's public key, so it is share 1 in all but
  // form.
  Secret sealedShare;
  Secret share1;
  // Pairs (1,2), (1,3), (1,4), (1,5), (2,3), ... : c_first, c_second.
  std::array<std::array<std::string, 2>, 10> coefficients;
};

struct KeyRecord {
  std::string n, e;
  Secret d;
};

struct AuthorityRecord {
  BuiltinRecord builtin;
  KeyRecord rootKey;
  KeyRecord holderKey;
  std::array<std::string, 5> abscissae;
  std::array<Secret, 5> shares;  // shares "1" .. "5"
  Secret secret;
  Secret linkKey;  // the 16 bytes of LinkKey, in derive's order
};

inline constexpr const char* kManifestName = "authority.json";

// Both throw std::runtime_error naming the offending member.
BuiltinRecord readBuiltin(const JsonValue& manifest);
AuthorityRecord readAuthority(const JsonValue& manifest);
JsonValue authorityToJson(const AuthorityRecord& authority, std::string_view comment);
// The "builtin" member alone: what the library compiles in.
JsonValue builtinToJson(const BuiltinRecord& builtin);
// The built-in export that `orbal-keys builtin` writes: a comment and the
// "builtin" member, which readBuiltin reads as from a manifest.
JsonValue builtinExport(const BuiltinRecord& builtin);

// Reads straight into the Secret, with no stream buffer that would keep a
// copy: every file the tool reads holds private material or sits beside it.
Secret readTextFile(const std::filesystem::path& path);
JsonValue readManifest(const std::filesystem::path& authorityDir);
// An authority folder's manifest, or a built-in export (a file written by
// `orbal-keys builtin`): either holds the "builtin" member that readBuiltin
// reads.
JsonValue readBuiltinSource(const std::filesystem::path& path);

// Hexadecimal text to little-endian digit arrays. Throws when the text is
// not hexadecimal or the value needs more than `count` digits.
void hexToDigits16(std::string_view hex, std::uint16_t* out, std::size_t count, const std::string& what);
void hexToWords32(std::string_view hex, std::uint32_t* out, std::size_t count, const std::string& what);
// Number of significant bits of a hexadecimal number (0 for zero).
std::size_t hexBitLength(std::string_view hex);
// Canonical form: upper case, no leading zeros, "0" for zero.
Secret canonicalHex(std::string_view hex);

}  // namespace orbal::keys
