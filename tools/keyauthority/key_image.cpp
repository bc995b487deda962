#include "tools/keyauthority/key_image.h"

#include <cstdio>
#include <stdexcept>
#include <vector>

namespace orbal::keys {

namespace {

std::string numberLine(const BIGNUM* b) {
  auto digits = bnToDigits(b);
  std::string line;
  for (int i = 31; i >= 0; --i) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%X ", unsigned(digits[i]));
    line += buf;
  }
  return line + "\n";
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos)
      throw std::runtime_error("line " + std::to_string(lines.size() + 1) + " has no line end");
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::vector<unsigned> numbers(const std::string& line, std::size_t count, int lineNo) {
  std::string where = "line " + std::to_string(lineNo);
  std::vector<unsigned> out;
  std::size_t pos = 0;
  while (pos < line.size()) {
    std::size_t space = line.find(' ', pos);
    if (space == std::string::npos) throw std::runtime_error(where + ": last number has no trailing space");
    std::string token = line.substr(pos, space - pos);
    if (token.empty() || token.size() > 7) throw std::runtime_error(where + ": number of 0 or more than 7 characters");
    unsigned long v = 0;
    for (char c : token) {
      int d = (c >= '0' && c <= '9')   ? c - '0'
              : (c >= 'a' && c <= 'f') ? c - 'a' + 10
              : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                       : -1;
      if (d < 0) throw std::runtime_error(where + ": \"" + token + "\" is not hexadecimal");
      v = v * 16 + unsigned(d);
    }
    if (v > 0xFFFF) throw std::runtime_error(where + ": \"" + token + "\" exceeds 16 bits");
    out.push_back(unsigned(v));
    pos = space + 1;
  }
  if (out.size() != count)
    throw std::runtime_error(where + ": " + std::to_string(out.size()) + " numbers instead of " +
                             std::to_string(count));
  return out;
}

Bn bigNumber(const std::string& line, int lineNo) {
  auto digits = numbers(line, 32, lineNo);
  std::array<unsigned char, 64> bytes{};
  for (int i = 0; i < 32; ++i) {
    bytes[2 * i] = static_cast<unsigned char>(digits[i] >> 8);
    bytes[2 * i + 1] = static_cast<unsigned char>(digits[i]);
  }
  Bn b = bnNew();
  bnCheck(BN_bin2bn(bytes.data(), 64, b.get()) != nullptr, "read number");
  return b;
}

}  // namespace

std::string writeKeyImage(const BIGNUM* sealed, const Certificate& cert) {
  if (cert.holder.size() != 24 || cert.serial.size() != 12) throw std::runtime_error("malformed certificate");
  std::string text = numberLine(sealed);
  text += std::string(1, cert.kind) + cert.holder + cert.serial + "\n";
  text += numberLine(cert.n.get());
  char e[8];
  std::snprintf(e, sizeof e, "%X \n", cert.e);
  text += e;
  text += std::string(1, cert.version) + "\n";
  text += numberLine(cert.signature.get());
  text += numberLine(cert.nprime.get());
  text += numberLine(cert.r2.get());
  return text;
}

KeyImage readKeyImage(const std::string& text) {
  auto lines = splitLines(text);
  if (lines.size() != 8) throw std::runtime_error("a key image has 8 lines, not " + std::to_string(lines.size()));
  KeyImage image;
  image.sealed = bigNumber(lines[0], 1);
  if (lines[1].size() != 37) throw std::runtime_error("line 2: kind, holder and serial must be 37 characters");
  image.cert.kind = lines[1][0];
  image.cert.holder = lines[1].substr(1, 24);
  image.cert.serial = lines[1].substr(25, 12);
  image.cert.n = bigNumber(lines[2], 3);
  image.cert.e = numbers(lines[3], 1, 4)[0];
  if (lines[4].size() != 1) throw std::runtime_error("line 5: version must be one character");
  image.cert.version = lines[4][0];
  image.cert.signature = bigNumber(lines[5], 6);
  image.cert.nprime = bigNumber(lines[6], 7);
  image.cert.r2 = bigNumber(lines[7], 8);
  return image;
}

}  // namespace orbal::keys
