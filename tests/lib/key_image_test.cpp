/*
 * Checks ImageReader and ReadNumberLine. ImageReader reads characters from a file descriptor and
 * returns CR LF as a single LF. ReadNumberLine reads k space-terminated hex tokens from one line
 * into a digit array. The first token goes to the highest index, each token keeps its low 16 bits,
 * and after the k-th token one more character is taken as the line end. Files are built in memory
 * with memfd_create.
 */
#include "lib/src/key_image.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace brume {
namespace {

// An in-memory file holding text, positioned at its start.
class MemoryFile {
 public:
  explicit MemoryFile(const std::string& text) : fd_(memfd_create("image", 0)) {
    if (!text.empty()) (void)!write(fd_, text.data(), text.size());
    lseek(fd_, 0, SEEK_SET);
  }
  ~MemoryFile() { close(fd_); }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Marks digits that the read never writes, so a case can show which positions keep their earlier
// value.
constexpr Digit kEarlier = 0xAAAA;
// Next-character placeholder for the failing cases, which are never checked for it.
constexpr int kNone = -2;

struct LineCase {
  const char* name;
  std::string text;
  bool ok;
  std::vector<Digit> numbers;  // in the line's order, most significant first
  int next;                    // the character read after the line
};

TEST(ReadNumberLine, ReadingRules) {
  const LineCase cases[] = {
      {"plain", "1 2 3 \nZ", true, {1, 2, 3}, 'Z'},
      {"crlf", "1 2 3 \r\nZ", true, {1, 2, 3}, 'Z'},
      {"last number without space is dropped", "1 2 3\nZ", true, {1, 2, kEarlier}, 'Z'},
      {"short line keeps low digits", "F \nZ", true, {0xF, kEarlier, kEarlier}, 'Z'},
      {"character after k numbers ends the line", "1 2 3 X4 \n", true, {1, 2, 3}, '4'},
      {"end of file inside the line", "1 2", false, {}, kNone},
      {"end of file for the line end", "1 2 3 ", false, {}, kNone},
      {"end of file on an empty file", "", false, {}, kNone},
      {"token of eight characters", "12345678 2 3 \n", false, {}, kNone},
      {"token of seven characters", "0x0ffff 2 3 \nZ", true, {0xFFFF, 2, 3}, 'Z'},
      {"sign and sixteen bits kept", "-1 +a 12345 \nZ", true, {0xFFFF, 0xA, 0x2345}, 'Z'},
      {"stops at the first non-hex character", "1g2 \t5 0x \nZ", true, {1, 5, 0}, 'Z'},
      {"empty tokens read as zero", "  7 \nZ", true, {0, 0, 7}, 'Z'},
      {"lone carriage return is a character", "1\r2 3 4 \nZ", true, {1, 3, 4}, 'Z'},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFile file(c.text);
    ImageReader in(file.fd());
    Digit digits[3] = {kEarlier, kEarlier, kEarlier};
    ASSERT_EQ(ReadNumberLine(in, digits, 3), c.ok);
    if (!c.ok) continue;
    // Reversed because digits[0] holds the last token of the line.
    EXPECT_EQ((std::vector<Digit>{digits[2], digits[1], digits[0]}), c.numbers);
    EXPECT_EQ(in.Get(), c.next);
  }
}

TEST(ImageReader, CrLfIsOneLineFeedButCrElsewhereStays) {
  MemoryFile file("a\r\nb\rc\r");
  ImageReader in(file.fd());
  std::string got;
  // Collects characters until kEnd, so the final lone CR must come through as well.
  for (int c = in.Get(); c != ImageReader::kEnd; c = in.Get()) got += static_cast<char>(c);
  EXPECT_EQ(got, "a\nb\rc\r");
}

TEST(ImageReader, ReadsPastItsBuffer) {
  std::string text;
  // 300 lines of five bytes each, 1500 bytes in all, read one line at a time.
  for (int i = 0; i < 300; ++i) text += "12 \r\n";
  MemoryFile file(text);
  ImageReader in(file.fd());
  for (int i = 0; i < 300; ++i) {
    Digit d = 0;
    ASSERT_TRUE(ReadNumberLine(in, &d, 1)) << i;
    ASSERT_EQ(d, 0x12);
  }
  EXPECT_EQ(in.Get(), ImageReader::kEnd);
}

}  // namespace
}  // namespace brume
