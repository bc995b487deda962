// The Windows-1252 literal and the boundary conversions.
#include "base/windows1252.h"

#include <gtest/gtest.h>

namespace orbal {
namespace {

TEST(Windows1252Literal, ConvertsAccentsAndSymbolsToSingleBytes) {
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
  EXPECT_EQ(Windows1252ToUtf8("\x80\x9C\xE9"), "€œé");
}

TEST(Windows1252, BytesAndCharactersWithoutCounterpartAreMarked) {
  EXPECT_EQ(Windows1252ToUtf8("\x81"), "\uFFFD");
  EXPECT_EQ(Utf8ToWindows1252("a日b"), "a?b");
  EXPECT_EQ(Utf8ToWindows1252("\xC3"), "?");  // truncated sequence
}

}  // namespace
}  // namespace orbal
