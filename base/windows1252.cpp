/*
 * Converts between Windows-1252 bytes and UTF-8 text. A byte with no character becomes U+FFFD, and
 * a character with no byte becomes '?'.
 */
#include "base/windows1252.h"

namespace orbal {

std::string Windows1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    char32_t cp = b;
    // Only 0x80–0x9F go through the table; every other byte is its own code point.
    if (b >= 0x80 && b < 0xA0) {
      cp = w1252_detail::kHighControls[b - 0x80];
      if (cp == 0) cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

std::string Utf8ToWindows1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    // The loop has no step of its own, so DecodeUtf8 must move i past each character.
    const int b = w1252_detail::ByteOf(w1252_detail::DecodeUtf8(utf8, i));
    out += b < 0 ? '?' : static_cast<char>(b);
  }
  return out;
}

}  // namespace orbal
