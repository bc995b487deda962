// The Windows-1252 literal and the boundary conversions.
#include "base/windows1252.h"

#include <gtest/gtest.h>

namespace orbal {
namespace {

TEST(Windows1252Literal, ConvertsAccentsAndSymbolsToSingleBytes) {
  // Each accented letter and the euro sign become a single byte.
  EXPECT_EQ("Général"_w1252, std::string_view("G\xE9n\xE9ral"));
  EXPECT_EQ("N° être à €"_w1252, std::string_view("N\xB0 \xEAtre \xE0 \x80"));
  EXPECT_EQ("plain"_w1252, "plain");
  EXPECT_EQ(""_w1252.size(), 0u);
}

TEST(Windows1252, EveryDefinedByteRoundTripsThroughUtf8) {
  for (int b = 0; b < 256; ++b) {
    if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) continue;
    const std::string byte(1, static_cast<char>(b));
    EXPECT_EQ(Utf8ToWindows1252(Windows1252ToUtf8(byte)), byte) << b;
  }
  // Three single bytes give three characters of two or three UTF-8 bytes each.
  EXPECT_EQ(Windows1252ToUtf8("\x80\x9C\xE9"), "€œé");
}

TEST(Windows1252, BytesWithoutCharacterAreMarked) { EXPECT_EQ(Windows1252ToUtf8("\x81"), "\uFFFD"); }

struct Utf8Case {
  const char* name;
  std::string_view utf8;
  std::string_view expected;
};

// Each case carries a name, used below as the test suffix.
class Utf8ToWindows1252Test : public ::testing::TestWithParam<Utf8Case> {};

// Every malformed sequence becomes one '?' and never the character it
// would spell: an overlong ')' must not pass for one.
TEST_P(Utf8ToWindows1252Test, RefusesWhatIsNotWellFormed) {
  EXPECT_EQ(Utf8ToWindows1252(GetParam().utf8), GetParam().expected);
}

// FiveByteLead gives five '?' where Truncated gives one: a lead byte that cannot start any
// sequence does not swallow the bytes after it, and each of them is refused on its own.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8ToWindows1252Test,
    ::testing::Values(Utf8Case{"OutsideTheCodePage", "a日b", "a?b"}, Utf8Case{"Truncated", "\xC3", "?"},
                      Utf8Case{"ShortestForms", "\xC3\xA9\xE2\x82\xAC", "\xE9\x80"},
                      Utf8Case{"OverlongTwoBytes",
                               "a\xC0\xA9"
                               "b",
                               "a?b"},
                      Utf8Case{"OverlongNul", "\xC0\x80", "?"}, Utf8Case{"OverlongThreeBytes", "\xE0\x80\xA9", "?"},
                      Utf8Case{"OverlongEuro", "\xF0\x82\x82\xAC", "?"}, Utf8Case{"Surrogate", "\xED\xA0\x80", "?"},
                      Utf8Case{"BeyondUnicode", "\xF4\x90\x80\x80", "?"},
                      Utf8Case{"FiveByteLead", "\xF8\x88\x80\x80\x80", "?????"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orbal
