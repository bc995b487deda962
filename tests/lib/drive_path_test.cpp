/*
 * Checks ResolveDrivePath. A path that starts with a drive letter and a colon is rewritten into
 * the dosdevices folder beside the running program, with the letter lower-cased and backslashes
 * turned into slashes. Every other path passes through unchanged, and a result that does not fit
 * the buffer is refused.
 */
#include "lib/src/drive_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>

namespace brume {
namespace {

// Folder of the running test program, read from /proc/self/exe and kept up to and including its
// last slash.
std::string ProgramDirectory() {
  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string path(exe, n > 0 ? static_cast<std::size_t>(n) : 0);
  return path.substr(0, path.rfind('/') + 1);
}

TEST(ResolveDrivePath, DriveLettersMapBesideTheProgram) {
  const std::string dir = ProgramDirectory();
  const struct {
    const char* path;
    std::string expected;
  } cases[] = {
      {"a:image", dir + "dosdevices/a:/image"},  {"A:\\keys\\image", dir + "dosdevices/a:/keys/image"},
      {"c:/tmp/x", dir + "dosdevices/c:/tmp/x"}, {"/tmp/plain.image", "/tmp/plain.image"},
      {"relative/image", "relative/image"},      {"a", "a"},
  };
  for (const auto& c : cases) {
    char out[PATH_MAX];
    ASSERT_TRUE(ResolveDrivePath(c.path, out, sizeof out)) << c.path;
    EXPECT_EQ(out, c.expected) << c.path;
  }
}

TEST(ResolveDrivePath, RefusesWhatDoesNotFit) {
  // Eight bytes hold seven characters and a terminator: "/tmp/x" fits, while the 16-character
  // plain path and the expanded drive path do not.
  char small[8];
  EXPECT_FALSE(ResolveDrivePath("a:image", small, sizeof small));
  EXPECT_FALSE(ResolveDrivePath("/tmp/plain.image", small, sizeof small));
  EXPECT_TRUE(ResolveDrivePath("/tmp/x", small, sizeof small));
  EXPECT_STREQ(small, "/tmp/x");
}

}  // namespace
}  // namespace brume
