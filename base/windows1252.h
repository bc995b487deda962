#pragma once
// The system's own texts are Windows-1252 bytes: reports, logs, the
// parameter file, the error texts. French literals are written in the source
// as UTF-8 and become Windows-1252 here, at compile time, through the _w1252
// literal; runtime conversion is only for the boundaries (terminal, Qt).
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace orbal {

namespace w1252_detail {

// Code points of bytes 0x80..0x9F; 0 marks the five bytes that have none.
inline constexpr char32_t kHighControls[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                               0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                               0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                               0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Byte for a code point, or -1 when Windows-1252 has none.
constexpr int ByteOf(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (int i = 0; i < 32; ++i)
    if (kHighControls[i] != 0 && kHighControls[i] == cp) return 0x80 + i;
  return -1;
}

// Decodes one UTF-8 sequence at s[i]; advances i. Malformed input yields
// U+FFFD so that the caller can refuse it: a lead byte that starts no
// sequence, a missing continuation, and the forms the standard forbids
// (overlong encodings such as C0 A9 for ')', which would slip a character
// past a check on bytes, surrogates, code points beyond U+10FFFF).
constexpr char32_t DecodeUtf8(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i++]);
  if (b0 < 0x80) return b0;
  const int extra = b0 >= 0xF8 ? -1 : b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC0 ? 1 : -1;
  if (extra < 0) return 0xFFFD;
  char32_t cp = b0 & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    if (i >= s.size()) return 0xFFFD;
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (b & 0x3F);
    ++i;
  }
  constexpr char32_t kSmallest[4] = {0, 0x80, 0x800, 0x10000};
  if (cp < kSmallest[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
  return cp;
}

template <std::size_t N>
struct Utf8Literal {
  char text[N]{};
  consteval Utf8Literal(const char (&s)[N]) {
    for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
  }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

// constexpr, not consteval: clang 14 refuses the consteval form, and the
// static constexpr `bytes` forces the work to compile time all the same.
template <Utf8Literal S>
struct Converted {
  static constexpr std::size_t Length() {
    std::size_t n = 0;
    for (std::size_t i = 0; i < S.view().size(); ++n) DecodeUtf8(S.view(), i);
    return n;
  }
  static constexpr std::array<char, Length() + 1> Make() {
    std::array<char, Length() + 1> out{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < S.view().size();) {
      const int b = ByteOf(DecodeUtf8(S.view(), i));
      // A literal with a character outside Windows-1252 does not compile.
      if (b < 0) throw "character outside Windows-1252";
      out[n++] = static_cast<char>(b);
    }
    return out;
  }
  static constexpr std::array<char, Length() + 1> bytes = Make();
};

}  // namespace w1252_detail

// "Général"_w1252 is the 7-byte Windows-1252 text, as a view of static storage.
template <w1252_detail::Utf8Literal S>
constexpr std::string_view operator""_w1252() {
  using C = w1252_detail::Converted<S>;
  return {C::bytes.data(), C::bytes.size() - 1};
}

// Runtime conversions for the boundaries. Bytes without a character
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to U+FFFD; characters outside the code
// page become '?'.
std::string Windows1252ToUtf8(std::string_view bytes);
std::string Utf8ToWindows1252(std::string_view utf8);

}  // namespace orbal
