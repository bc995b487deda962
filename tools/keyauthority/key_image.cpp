/*
 * Writes and strictly reads the eight-line key image. The lines are the sealed number, the kind
 * with holder and serial, the modulus, the exponent, the version, then the signature, N' and R^2.
 * Each big number is 32 digits of 16 bits, 512 bits in all. Scratch buffers that held seal digits
 * are wiped.
 */
#include "tools/keyauthority/key_image.h"

#include <cstdio>
#include <stdexcept>
#include <vector>

namespace orbal::keys {

namespace {

// The digits of the seal pass through the scratch buffers here and in
// bigNumber, so both are wiped.
void appendNumberLine(Secret& text, const BIGNUM* b) {
  // Counting from 31 down prints the most significant digit first, with no leading zeros: a digit
  // 0x00AB is printed as "AB ".
  auto digits = bnToDigits(b);
  char buf[8];
  for (int i = 31; i >= 0; --i) {
    std::snprintf(buf, sizeof buf, "%X ", unsigned(digits[i]));
    text += buf;
  }
  text += '\n';
  wipe(buf, sizeof buf);
  wipe(digits.data(), sizeof digits);
}

// Views into the text, so that no line is copied.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // Every line, the last included, must end with LF; text without a final line end is refused, and
  // empty text gives no lines.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos)
      throw std::runtime_error("line " + std::to_string(lines.size() + 1) + " has no line end");
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Exactly `count` numbers, into out.
void numbers(std::string_view line, unsigned* out, std::size_t count, int lineNo) {
  std::string where = "line " + std::to_string(lineNo);
  std::size_t found = 0;
  std::size_t pos = 0;
  while (pos < line.size()) {
    std::size_t space = line.find(' ', pos);
    if (space == std::string_view::npos) throw std::runtime_error(where + ": last number has no trailing space");
    std::string_view token = line.substr(pos, space - pos);
    // Two spaces in a row give an empty token and fail. Up to 7 characters allows leading zeros
    // such as 000FFFF, but the value must fit 16 bits.
    if (token.empty() || token.size() > 7) throw std::runtime_error(where + ": number of 0 or more than 7 characters");
    unsigned long v = 0;
    for (char c : token) {
      int d = (c >= '0' && c <= '9')   ? c - '0'
              : (c >= 'a' && c <= 'f') ? c - 'a' + 10
              : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                       : -1;
      if (d < 0) throw std::runtime_error(where + ": \"" + std::string(token) + "\" is not hexadecimal");
      v = v * 16 + unsigned(d);
    }
    if (v > 0xFFFF) throw std::runtime_error(where + ": \"" + std::string(token) + "\" exceeds 16 bits");
    // Surplus numbers are counted but not stored, so the message can report the real count.
    if (found < count) out[found] = unsigned(v);
    ++found;
    pos = space + 1;
  }
  if (found != count)
    throw std::runtime_error(where + ": " + std::to_string(found) + " numbers instead of " + std::to_string(count));
}

Bn bigNumber(std::string_view line, int lineNo) {
  unsigned digits[32];
  numbers(line, digits, 32, lineNo);
  std::array<unsigned char, 64> bytes{};
  for (int i = 0; i < 32; ++i) {
    // Digit i fills bytes 2i and 2i+1, high byte first, giving the 64-byte big-endian form that
    // BN_bin2bn reads.
    bytes[2 * i] = static_cast<unsigned char>(digits[i] >> 8);
    bytes[2 * i + 1] = static_cast<unsigned char>(digits[i]);
  }
  Bn b = bnNew();
  bool read = BN_bin2bn(bytes.data(), 64, b.get()) != nullptr;
  // Both buffers are wiped before bnCheck can throw, so a failed conversion does not leave the
  // digits behind.
  wipe(digits, sizeof digits);
  wipe(bytes.data(), bytes.size());
  bnCheck(read, "read number");
  return b;
}

}  // namespace

Secret writeKeyImage(const BIGNUM* sealed, const Certificate& cert) {
  // The kind, the 24-digit holder and the 12-digit serial make the 37-character second line that
  // the reader demands.
  if (cert.holder.size() != 24 || cert.serial.size() != 12) throw std::runtime_error("malformed certificate");
  Secret text;
  appendNumberLine(text, sealed);
  text += std::string(1, cert.kind) + cert.holder + cert.serial + "\n";
  appendNumberLine(text, cert.n.get());
  char e[8];
  // The exponent is one number alone on its line, so 0x101 is written as "101 ".
  std::snprintf(e, sizeof e, "%X \n", cert.e);
  text += e;
  text += std::string(1, cert.version) + "\n";
  appendNumberLine(text, cert.signature.get());
  appendNumberLine(text, cert.nprime.get());
  appendNumberLine(text, cert.r2.get());
  return text;
}

KeyImage readKeyImage(std::string_view text) {
  auto lines = splitLines(text);
  if (lines.size() != 8) throw std::runtime_error("a key image has 8 lines, not " + std::to_string(lines.size()));
  KeyImage image;
  image.sealed = bigNumber(lines[0], 1);
  if (lines[1].size() != 37) throw std::runtime_error("line 2: kind, holder and serial must be 37 characters");
  image.cert.kind = lines[1][0];
  image.cert.holder = lines[1].substr(1, 24);
  image.cert.serial = lines[1].substr(25, 12);
  image.cert.n = bigNumber(lines[2], 3);
  numbers(lines[3], &image.cert.e, 1, 4);
  if (lines[4].size() != 1) throw std::runtime_error("line 5: version must be one character");
  image.cert.version = lines[4][0];
  image.cert.signature = bigNumber(lines[5], 6);
  image.cert.nprime = bigNumber(lines[6], 7);
  image.cert.r2 = bigNumber(lines[7], 8);
  return image;
}

}  // namespace orbal::keys
