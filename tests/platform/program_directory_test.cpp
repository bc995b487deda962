/*
 * Checks that ProgramDirectory gives the running executable's folder with a trailing slash,
 * whatever the current folder, and that the testing override adds a missing slash while an empty
 * override restores the real folder.
 */
#include "platform/program_directory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

TEST(ProgramDirectoryTest, IsTheFolderOfTheRunningProgramWhateverTheCurrentFolder) {
  // Resolves /proc/self/exe through its links to the executable's true folder, then adds the
  // trailing separator that ProgramDirectory returns.
  const std::string expected = fs::canonical("/proc/self/exe").parent_path().string() + "/";
  const fs::path before = fs::current_path();
  fs::current_path(fs::temp_directory_path());
  const std::string found = orbal::ProgramDirectory();
  // Restores the current folder before checking, so that later tests run where they began.
  fs::current_path(before);
  EXPECT_EQ(found, expected);
}

TEST(ProgramDirectoryTest, TestingOverrideAddsTheSeparatorAndEmptyRestores) {
  const std::string real = orbal::ProgramDirectory();
  orbal::SetProgramDirectoryForTesting("/some/folder");
  EXPECT_EQ(orbal::ProgramDirectory(), "/some/folder/");
  orbal::SetProgramDirectoryForTesting("/other/");
  EXPECT_EQ(orbal::ProgramDirectory(), "/other/");
  // An empty override clears it, giving back the value read before any override.
  orbal::SetProgramDirectoryForTesting("");
  EXPECT_EQ(orbal::ProgramDirectory(), real);
}

}  // namespace
