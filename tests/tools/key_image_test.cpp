/*
 * Checks the eight-line text format of key images. The demo images and the fixture images must
 * match the layout line by line. A read and a write reproduce the file exactly, CRLF line ends
 * read the same as LF, and the strict reader rejects each near-miss variant built from a good
 * image.
 */
#include "tools/keyauthority/key_image.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "tools/keyauthority/authority.h"

namespace orbal::keys {
namespace {

// getline splits on '\n' and yields no empty entry after a final line end, so text ending in '\n'
// gives exactly its lines.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// ORBAL_KEYS_DEMO is a build-time path to the demo authority's folder, which holds share2.image to
// share5.image.
std::string demoImage(int k) {
  return std::string(readTextFile(std::string(ORBAL_KEYS_DEMO) + "/share" + std::to_string(k) + ".image"));
}

TEST(KeyImage, IssuedImagesHaveTheEightLineFormat) {
  // A numbers line holds 32 hex numbers of 1 to 7 digits, each followed by one space, including
  // the last.
  const std::regex numbers32("([0-9A-Fa-f]{1,7} ){32}");
  const std::regex number1("[0-9A-Fa-f]{1,7} ");
  std::vector<std::string> images;
  for (int k = 2; k <= 5; ++k) images.push_back(demoImage(k));
  for (const char* f : {"share1", "share6", "foreign_root", "wrong_label"})
    images.emplace_back(readTextFile(std::string(ORBAL_KEYS_FIXTURES) + "/" + f + ".image"));
  for (const std::string& text : images) {
    ASSERT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\r'), std::string::npos);
    auto lines = linesOf(text);
    ASSERT_EQ(lines.size(), 8u);
    for (int i : {0, 2, 5, 6, 7})
      EXPECT_TRUE(std::regex_match(lines[i], numbers32)) << "line " << i + 1 << ": " << lines[i];
    // The line is 'D' followed by 24 and then 12 digits; the issue log records the 24 digits that
    // follow the 'D'.
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("D[0-9]{24}[0-9]{12}"))) << lines[1];
    EXPECT_TRUE(std::regex_match(lines[3], number1)) << lines[3];
    EXPECT_EQ(lines[4], "3");
    EXPECT_NO_THROW(readKeyImage(text));
  }
}

TEST(KeyImage, WriteThenReadGivesTheSameFields) {
  KeyImage image = readKeyImage(demoImage(3));
  Secret again = writeKeyImage(image.sealed.get(), image.cert);
  // Writing a read image reproduces the demo file byte for byte.
  EXPECT_EQ(again, demoImage(3));
  KeyImage back = readKeyImage(again);
  EXPECT_EQ(BN_cmp(back.sealed.get(), image.sealed.get()), 0);
  EXPECT_EQ(back.cert.holder, image.cert.holder);
  EXPECT_EQ(back.cert.serial, image.cert.serial);
  EXPECT_EQ(back.cert.e, image.cert.e);
  EXPECT_EQ(BN_cmp(back.cert.r2.get(), image.cert.r2.get()), 0);
}

TEST(KeyImage, CarriageReturnLineFeedReadsLikeLineFeed) {
  std::string text = demoImage(2);
  std::string crlf;
  // Turns every '\n' into "\r\n".
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  KeyImage a = readKeyImage(text), b = readKeyImage(crlf);
  EXPECT_EQ(BN_cmp(a.cert.signature.get(), b.cert.signature.get()), 0);
  EXPECT_EQ(a.cert.version, b.cert.version);
}

TEST(KeyImage, StrictReadingRejectsWhatTheLibraryWouldMisread) {
  const std::string good = demoImage(4);
  auto lines = linesOf(good);
  auto join = [](std::vector<std::string> ls) {
    std::string t;
    for (auto& l : ls) t += l + "\n";
    return t;
  };
  struct Case {
    const char* what;
    std::function<std::string()> text;
  } cases[] = {
      {"last number without its space",
       [&] {
         auto l = lines;
         l[2].pop_back();
         return join(l);
       }},
      {"8-character number",
       [&] {
         auto l = lines;
         // Replaces the first number with eight digits whose value is small, so only the length is
         // at fault.
         l[6] = "0000ABCD" + l[6].substr(l[6].find(' '));
         return join(l);
       }},
      {"number above 16 bits",
       [&] {
         auto l = lines;
         // 0x10000 is one above the largest 16-bit value, 0xFFFF.
         l[7] = "10000" + l[7].substr(l[7].find(' '));
         return join(l);
       }},
      {"31 numbers",
       [&] {
         auto l = lines;
         // Removes the first number, leaving 31.
         l[0] = l[0].substr(l[0].find(' ') + 1);
         return join(l);
       }},
      {"not hexadecimal",
       [&] {
         auto l = lines;
         l[5] = "12G4" + l[5].substr(l[5].find(' '));
         return join(l);
       }},
      {"two spaces",
       [&] {
         auto l = lines;
         // A leading space puts an empty number before the first one.
         l[5] = " " + l[5];
         return join(l);
       }},
      {"seven lines",
       [&] {
         auto l = lines;
         l.pop_back();
         return join(l);
       }},
      {"nine lines",
       [&] {
         auto l = lines;
         // Adds an empty ninth line.
         l.push_back("");
         return join(l);
       }},
      {"no final line end",
       [&] {
         std::string t = good;
         t.pop_back();
         return t;
       }},
      {"short holder line",
       [&] {
         auto l = lines;
         // Leaves the holder line one digit short.
         l[1].pop_back();
         return join(l);
       }},
      {"two-character version",
       [&] {
         auto l = lines;
         l[4] = "33";
         return join(l);
       }},
      {"two exponents",
       [&] {
         auto l = lines;
         // Adds a second number to the exponent line.
         l[3] += "11 ";
         return join(l);
       }},
  };
  // Each case changes one thing from a good image, and each must be refused.
  for (const Case& c : cases) EXPECT_THROW(readKeyImage(c.text()), std::runtime_error) << c.what;
  // Leading zeros are fine as long as a number keeps to 7 characters.
  auto l = lines;
  // Numbers fit in 16 bits, so they are at most 4 hex digits; three more zeros keep the first
  // number within 7 characters.
  l[6] = "000" + l[6];
  EXPECT_NO_THROW(readKeyImage(join(l)));
}

}  // namespace
}  // namespace orbal::keys
