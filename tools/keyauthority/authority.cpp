/*
 * Reads, validates and writes the authority manifest's JSON, and turns its hexadecimal numbers
 * into the little-endian digit arrays the library uses. Reading goes down a chain: member finds a
 * key, stringMember requires text, and hexMember or textMember check the form and size. Those feed
 * readCertificate and readKey, which feed readBuiltin and readAuthority. Every error names the
 * dotted path of the bad member, such as "builtin.root.n". The writers mirror the readers' key
 * names, so that readBuiltin reads back what builtinToJson writes.
 */
#include "tools/keyauthority/authority.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace orbal::keys {

namespace {

// Returns −1 for a character that is not a hexadecimal digit; callers test for a negative result.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Empty text is rejected before the scan. Signs, "0x" prefixes and spaces all fail the digit test.
void requireHex(std::string_view hex, const std::string& what) {
  if (hex.empty()) throw std::runtime_error(what + ": empty number");
  for (char c : hex)
    if (hexValue(c) < 0) throw std::runtime_error(what + " is not a hexadecimal number");
}

// Throws if the container is not an object or lacks the key. The message joins where and key, as
// in "builtin.coefficients is missing".
const JsonValue& member(const JsonValue& object, const std::string& key, const std::string& where) {
  if (!object.isObject()) throw std::runtime_error(where + " must be an object");
  const JsonValue* v = object.find(key);
  if (!v) throw std::runtime_error(where + "." + key + " is missing");
  return *v;
}

// Returns a reference into object, so the result lives only as long as the parsed JSON does.
const Secret& stringMember(const JsonValue& object, const std::string& key, const std::string& where) {
  const JsonValue& v = member(object, key, where);
  if (!v.isString()) throw std::runtime_error(where + "." + key + " must be a string");
  return v.text();
}

// The bit limit counts significant bits only, so leading zeros are allowed: "000F" passes a limit
// of 4. The canonical form is what gets stored.
Secret hexMember(const JsonValue& object, const std::string& key, const std::string& where, std::size_t maxBits) {
  std::string name = where + "." + key;
  const Secret& hex = stringMember(object, key, where);
  requireHex(hex, name);
  if (hexBitLength(hex) > maxBits)
    throw std::runtime_error(name + " has more than " + std::to_string(maxBits) + " bits");
  return canonicalHex(hex);
}

// Certificate texts end up as character constants in generated C++ and in
// key-image lines, so they must be printable single-byte characters.
std::string textMember(const JsonValue& object, const std::string& key, const std::string& where, std::size_t length) {
  std::string name = where + "." + key;
  std::string text(stringMember(object, key, where).view());
  if (text.size() != length)
    throw std::runtime_error(name + " must be " + std::to_string(length) + " characters, not " +
                             std::to_string(text.size()));
  for (unsigned char c : text)
    if (c < 0x20 || c > 0x7E) throw std::runtime_error(name + " holds a character that is not printable ASCII");
  return text;
}

// Moduli must be odd and below 2^511: the library's Montgomery reduction
// drops the carry out of the top digit, which is only safe below 2^511.
CertificateRecord readCertificate(const JsonValue& object, const std::string& where, const char* kind) {
  CertificateRecord c;
  c.kind = textMember(object, "kind", where, 1);
  // The kind is checked first, so a root supplied where a holder is expected fails on kind before
  // any number is parsed.
  if (c.kind != kind) throw std::runtime_error(where + ".kind must be \"" + kind + "\"");
  c.holder = textMember(object, "holder", where, 24);
  c.serial = textMember(object, "serial", where, 12);
  c.version = textMember(object, "version", where, 1);
  c.n = hexMember(object, "n", where, 511);
  // The last character of the canonical text is the least significant digit, and the number is odd
  // exactly when it is: "…B" (11) passes. Zero canonicalises to "0" and is rejected.
  if (hexValue(c.n.back()) % 2 == 0) throw std::runtime_error(where + ".n must be odd");
  c.e = hexMember(object, "e", where, 16);
  c.nprime = hexMember(object, "nprime", where, 512);
  c.r2 = hexMember(object, "r2", where, 512);
  c.signature = hexMember(object, "signature", where, 512);
  return c;
}

// n is capped at 511 bits, as for certificates, while d may use all 512.
KeyRecord readKey(const JsonValue& object, const std::string& where) {
  KeyRecord k;
  k.n = hexMember(object, "n", where, 511);
  k.e = hexMember(object, "e", where, 16);
  k.d = hexMember(object, "d", where, 512);
  return k;
}

// Applies hexMember's checks to each element of an array of exactly N strings. Errors are indexed,
// as in "abscissae[2]".
template <std::size_t N>
std::array<std::string, N> hexArray(const JsonValue& value, const std::string& where, std::size_t maxBits) {
  if (!value.isArray() || value.items().size() != N)
    throw std::runtime_error(where + " must be an array of " + std::to_string(N) + " numbers");
  std::array<std::string, N> out;
  for (std::size_t i = 0; i < N; ++i) {
    std::string name = where + "[" + std::to_string(i) + "]";
    const JsonValue& item = value.items()[i];
    if (!item.isString()) throw std::runtime_error(name + " must be a string");
    requireHex(item.text(), name);
    if (hexBitLength(item.text()) > maxBits)
      throw std::runtime_error(name + " has more than " + std::to_string(maxBits) + " bits");
    out[i] = canonicalHex(item.text());
  }
  return out;
}

// Writes the stored strings as they stand; records read through readCertificate are already
// canonical.
JsonValue certificateToJson(const CertificateRecord& c) {
  JsonValue o = JsonValue::object();
  o.set("kind", c.kind).set("holder", c.holder).set("serial", c.serial).set("version", c.version);
  o.set("n", c.n).set("e", c.e).set("nprime", c.nprime).set("r2", c.r2).set("signature", c.signature);
  return o;
}

JsonValue keyToJson(const KeyRecord& k) {
  JsonValue o = JsonValue::object();
  o.set("n", k.n).set("e", k.e).set("d", k.d);
  return o;
}

template <std::size_t N>
JsonValue arrayToJson(const std::array<std::string, N>& values) {
  JsonValue a = JsonValue::array();
  for (const auto& v : values) a.add(JsonValue::string(v));
  return a;
}

}  // namespace

// Skips leading zeros and counts 4 bits per remaining digit. It then takes one bit off for each
// doubling the top digit needs to reach 8. For "01F": 2 digits give 8 bits, the top digit 1
// doubles three times, leaving 5, the bit length of 31. Callers pass only text already checked by
// requireHex.
std::size_t hexBitLength(std::string_view hex) {
  std::size_t i = 0;
  while (i < hex.size() && hex[i] == '0') ++i;
  if (i == hex.size()) return 0;
  std::size_t bits = (hex.size() - i) * 4;
  for (int top = hexValue(hex[i]); top < 8; top <<= 1) --bits;
  return bits;
}

// The i + 1 bound keeps the last digit, so "000" becomes "0". The text is not validated here.
Secret canonicalHex(std::string_view hex) {
  std::size_t i = 0;
  while (i + 1 < hex.size() && hex[i] == '0') ++i;
  Secret out(hex.substr(i));
  for (char& c : out)
    if (c >= 'a' && c <= 'f') c = char(c - 'a' + 'A');
  return out;
}

namespace {

// Little-endian words of the Word type, filled from the least significant hex
// digit up, four bits at a time.
template <typename Word>
void hexToLittleEndian(std::string_view hex, Word* out, std::size_t count, const std::string& what) {
  constexpr std::size_t kBits = sizeof(Word) * 8;
  requireHex(hex, what);
  if (hexBitLength(hex) > count * kBits)
    throw std::runtime_error(what + " does not fit in " + std::to_string(count * kBits) + " bits");
  // The loop below only ORs bits in, so every word starts at zero.
  for (std::size_t i = 0; i < count; ++i) out[i] = 0;
  std::size_t bit = 0;
  // Walks from the least significant digit, putting digit k at bit 4k. With 16-bit words, "12345"
  // gives out[0] = 0x2345 and out[1] = 0x1. Zero digits are skipped, and so are leading zeros past
  // the last word, which the bit-length check allows.
  for (auto it = hex.rbegin(); it != hex.rend(); ++it, bit += 4) {
    const Word v = Word(hexValue(*it));
    if (v && bit / kBits < count) out[bit / kBits] = Word(out[bit / kBits] | Word(v << (bit % kBits)));
  }
}

}  // namespace

void hexToDigits16(std::string_view hex, std::uint16_t* out, std::size_t count, const std::string& what) {
  hexToLittleEndian(hex, out, count, what);
}

void hexToWords32(std::string_view hex, std::uint32_t* out, std::size_t count, const std::string& what) {
  hexToLittleEndian(hex, out, count, what);
}

// share1 and each of the 10 coefficient pairs are limited to 127 bits, as field elements.
BuiltinRecord readBuiltin(const JsonValue& manifest) {
  const JsonValue& b = member(manifest, "builtin", "authority");
  BuiltinRecord r;
  r.root = readCertificate(member(b, "root", "builtin"), "builtin.root", "C");
  r.holder = readCertificate(member(b, "holder", "builtin"), "builtin.holder", "D");
  r.sealedShare = hexMember(b, "sealed_share", "builtin", 512);
  // Field elements of GF(2^127) have bit 127 clear.
  r.share1 = hexMember(b, "share1", "builtin", 127);
  const JsonValue& coefficients = member(b, "coefficients", "builtin");
  if (!coefficients.isArray() || coefficients.items().size() != 10)
    throw std::runtime_error("builtin.coefficients must be an array of 10 pairs");
  for (std::size_t i = 0; i < 10; ++i)
    r.coefficients[i] = hexArray<2>(coefficients.items()[i], "builtin.coefficients[" + std::to_string(i) + "]", 127);
  return r;
}

AuthorityRecord readAuthority(const JsonValue& manifest) {
  AuthorityRecord a;
  a.builtin = readBuiltin(manifest);
  a.rootKey = readKey(member(manifest, "root_key", "authority"), "root_key");
  a.holderKey = readKey(member(manifest, "holder_key", "authority"), "holder_key");
  a.abscissae = hexArray<5>(member(manifest, "abscissae", "authority"), "abscissae", 127);
  const JsonValue& shares = member(manifest, "shares", "authority");
  // Shares are an object keyed "1" to "5", stored in slots 0 to 4.
  for (int k = 1; k <= 5; ++k) a.shares[k - 1] = hexMember(shares, std::to_string(k), "shares", 127);
  a.secret = hexMember(manifest, "secret", "authority", 127);
  const Secret& link = stringMember(manifest, "link_key", "authority");
  // Unlike the other numbers, the link key keeps its leading zeros and its exact length of 32
  // digits, because it stands for bytes; it is only upper-cased.
  requireHex(link, "link_key");
  if (link.size() != 32) throw std::runtime_error("link_key must be 16 bytes written as 32 hexadecimal digits");
  a.linkKey = link;
  for (char& c : a.linkKey)
    if (c >= 'a' && c <= 'f') c = char(c - 'a' + 'A');
  return a;
}

JsonValue builtinToJson(const BuiltinRecord& builtin) {
  JsonValue b = JsonValue::object();
  b.set("root", certificateToJson(builtin.root));
  b.set("holder", certificateToJson(builtin.holder));
  b.set("sealed_share", builtin.sealedShare);
  b.set("share1", builtin.share1);
  JsonValue pairs = JsonValue::array();
  for (const auto& pair : builtin.coefficients) pairs.add(arrayToJson(pair));
  b.set("coefficients", std::move(pairs));
  return b;
}

JsonValue builtinExport(const BuiltinRecord& builtin) {
  JsonValue o = JsonValue::object();
  o.set("_comment",
        "Built-in material of an ORBAL key authority: share 1 and the public certificates, what the library "
        "compiles in and nothing more. The input of a site's build (-DORBAL_BUILTIN=this file). Share 1 is in it: "
        "keep it as carefully as the built library.");
  o.set("builtin", builtinToJson(builtin));
  return o;
}

// The "_comment" member is written only when the comment is non-empty.
JsonValue authorityToJson(const AuthorityRecord& a, std::string_view comment) {
  JsonValue b = builtinToJson(a.builtin);
  JsonValue shares = JsonValue::object();
  for (int k = 1; k <= 5; ++k) shares.set(std::to_string(k), a.shares[k - 1]);
  JsonValue o = JsonValue::object();
  if (!comment.empty()) o.set("_comment", comment);
  o.set("builtin", std::move(b));
  o.set("root_key", keyToJson(a.rootKey));
  o.set("holder_key", keyToJson(a.holderKey));
  o.set("abscissae", arrayToJson(a.abscissae));
  o.set("shares", std::move(shares));
  o.set("secret", a.secret);
  o.set("link_key", a.linkKey);
  return o;
}

// Reads into a buffer that starts at 4096 bytes and doubles whenever it is full. A 5000-byte file
// fills 4096, grows to 8192, takes 904 more, then hits end of file and is trimmed to 5000. An
// interrupted read is retried, and any other read failure closes the descriptor before throwing.
Secret readTextFile(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + path.string());
  Secret text;
  std::size_t used = 0;
  for (;;) {
    if (used == text.size()) text.resize(used < 4096 ? 4096 : 2 * used);
    ssize_t n = ::read(fd, text.data() + used, text.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      throw std::runtime_error("cannot read " + path.string());
    }
    if (n == 0) break;
    used += std::size_t(n);
  }
  ::close(fd);
  text.resize(used);
  return text;
}

// Parse and read errors come back with the manifest's path in front. Only std::runtime_error is
// rewrapped.
JsonValue readManifest(const std::filesystem::path& authorityDir) {
  std::filesystem::path path = authorityDir / kManifestName;
  try {
    return parseJson(readTextFile(path));
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(path.string() + ": " + e.what());
  }
}

JsonValue readBuiltinSource(const std::filesystem::path& path) {
  // A directory is treated as an authority folder; anything else is read as a built-in export.
  if (std::filesystem::is_directory(path)) return readManifest(path);
  try {
    return parseJson(readTextFile(path));
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(path.string() + ": " + e.what());
  }
}

}  // namespace orbal::keys
