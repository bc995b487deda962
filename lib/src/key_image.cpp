#include "lib/src/key_image.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "lib/src/secure_state.h"

namespace brume {

ImageReader::~ImageReader() { Wipe(buffer_, sizeof buffer_); }

int ImageReader::Peek() {
  if (position_ == length_) {
    if (ended_) return kEnd;
    ssize_t got;
    do {
      got = read(fd_, buffer_, sizeof buffer_);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
      ended_ = true;
      return kEnd;
    }
    position_ = 0;
    length_ = static_cast<int>(got);
  }
  return buffer_[position_];
}

int ImageReader::Next() {
  const int c = Peek();
  if (c != kEnd) ++position_;
  return c;
}

int ImageReader::Get() {
  const int c = Next();
  if (c == '\r' && Peek() == '\n') return Next();
  return c;
}

namespace {

constexpr int kMaxTokenLength = 7;

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The usual unsigned hexadecimal reading: leading white space, an optional
// sign, an optional 0x, then digits up to the first other character. A minus
// sign negates modulo 2^32. Seven characters cannot overflow 32 bits.
Digit ConvertToken(const char* token, int length) {
  int i = 0;
  while (i < length && IsSpace(token[i])) ++i;
  bool negative = false;
  if (i < length && (token[i] == '+' || token[i] == '-')) {
    negative = token[i] == '-';
    ++i;
  }
  if (i + 1 < length && token[i] == '0' && (token[i + 1] == 'x' || token[i + 1] == 'X')) i += 2;
  std::uint32_t value = 0;
  for (; i < length && HexValue(token[i]) >= 0; ++i) {
    value = (value << 4) | static_cast<std::uint32_t>(HexValue(token[i]));
  }
  if (negative) value = 0u - value;
  return static_cast<Digit>(value);
}

bool ReadFixed(ImageReader& in, char* out, int count) {
  for (int i = 0; i < count; ++i) {
    const int c = in.Get();
    if (c == ImageReader::kEnd) return false;
    out[i] = static_cast<char>(c);
  }
  return true;
}

bool SkipOne(ImageReader& in) { return in.Get() != ImageReader::kEnd; }

}  // namespace

bool ReadNumberLine(ImageReader& in, Digit* digits, int k) {
  char token[kMaxTokenLength];
  int length = 0;
  int stored = 0;
  for (;;) {
    const int c = in.Get();
    if (c == ImageReader::kEnd) return false;
    // Once k numbers are in, the next character ends the line, whatever it is.
    if (stored == k) return true;
    if (c == ' ') {
      digits[k - 1 - stored] = ConvertToken(token, length);
      ++stored;
      length = 0;
    } else if (c == '\n') {
      // A number directly before the line end is dropped, and the digits not
      // reached keep their earlier values.
      return true;
    } else {
      if (length == kMaxTokenLength) return false;
      token[length++] = static_cast<char>(c);
    }
  }
}

bool ReadKeyImage(int fd, Digit* sealed, KeyCertificate& cert) {
  ImageReader in(fd);
  if (!ReadNumberLine(in, sealed, kDigits)) return false;
  // Line 2 is 37 characters as they stand, then its line end.
  if (!ReadFixed(in, &cert.kind, 1) || !ReadFixed(in, cert.holder, 24) || !ReadFixed(in, cert.serial, 12) ||
      !SkipOne(in)) {
    return false;
  }
  if (!ReadNumberLine(in, cert.key.modulus, kDigits)) return false;
  if (!ReadNumberLine(in, cert.key.exponent, 1)) return false;
  if (!ReadFixed(in, &cert.version, 1) || !SkipOne(in)) return false;
  if (!ReadNumberLine(in, cert.signature, kDigits)) return false;
  if (!ReadNumberLine(in, cert.key.montgomery, kDigits)) return false;
  return ReadNumberLine(in, cert.key.rSquared, kDigits);
}

}  // namespace brume
