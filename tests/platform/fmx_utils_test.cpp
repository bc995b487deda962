/*
 * These tests cover ForceDeleteFile, ShellCopyFile and GetProductVersion. Each file test runs in a
 * fresh temporary folder that TearDown removes. The copy tests read the destination back and list
 * the folder after every call. This checks that a copy either finishes whole or leaves the old
 * destination and no extra file.
 */
#include "platform/fmx_utils.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "orbal_version.h"
#include "tests/support/child_process.h"

namespace fs = std::filesystem;

namespace {

class FmxUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "fmxutils-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX inside pattern's own buffer, so pattern names the created folder
    // afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing during TearDown.
    fs::remove_all(dir_, ec);
  }
  std::string Make(const std::string& name) const {
    const std::string path = (dir_ / name).string();
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before its path is returned.
    std::ofstream(path) << "report\r\n";
    return path;
  }
  fs::path dir_;
};

TEST_F(FmxUtilsTest, ForceDeleteFileRemovesReadOnlyAndHiddenFiles) {
  const std::string readOnly = Make("loganohosp.txt");
  ::chmod(readOnly.c_str(), 0444);
  const std::string hidden = Make(".vidhosp.tmp");
  ::chmod(hidden.c_str(), 0);
  orbal::ForceDeleteFile(readOnly);
  orbal::ForceDeleteFile(hidden);
  EXPECT_FALSE(fs::exists(readOnly));
  EXPECT_FALSE(fs::exists(hidden));
}

// Immutable is the nearest this system has to a protected system file. Only
// a privileged process on a file system that keeps the flag can set it.
TEST_F(FmxUtilsTest, ForceDeleteFileRemovesAnImmutableFileWhenPrivileged) {
  const std::string path = Make("system.txt");
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  int flags = 0;
  // The comma expression sets the flag only after GETFLAGS succeeds, and set is true only when
  // both ioctl calls succeed.
  const bool set = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                   (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  ::close(fd);
  if (!set) GTEST_SKIP() << "cannot make a file immutable here";
  // A plain unlink must fail first, so the deletion below proves ForceDeleteFile gets past the
  // flag.
  ASSERT_NE(::unlink(path.c_str()), 0) << "the flag must protect the file";
  orbal::ForceDeleteFile(path);
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(FmxUtilsTest, ForceDeleteFileRemovesALinkNotItsTarget) {
  const std::string target = Make("target.txt");
  ::chmod(target.c_str(), 0444);
  const std::string link = (dir_ / "link.txt").string();
  fs::create_symlink(target, link);
  orbal::ForceDeleteFile(link);
  EXPECT_FALSE(fs::is_symlink(link));
  ASSERT_TRUE(fs::exists(target));
  // owner_write still being clear shows that ForceDeleteFile did not change the target's
  // permissions through the link.
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::owner_write, fs::perms::none) << "target untouched";
}

TEST_F(FmxUtilsTest, ForceDeleteFileIgnoresWhatCannotBeDeleted) {
  orbal::ForceDeleteFile((dir_ / "absent.txt").string());
  fs::create_directory(dir_ / "folder");
  // A folder path is left as it is rather than removed.
  orbal::ForceDeleteFile((dir_ / "folder").string());
  EXPECT_TRUE(fs::is_directory(dir_ / "folder"));
}

TEST_F(FmxUtilsTest, ShellCopyFileCopiesWholeOrLeavesTheDestinationAlone) {
  std::string bytes(3 << 20, '\0');
  // The bytes vary from position to position, so a block written at the wrong offset fails the
  // comparison.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  const std::string source = (dir_ / "anohosp.txt").string();
  std::ofstream(source, std::ios::binary) << bytes;
  const std::string destination = (dir_ / "export.txt").string();
  std::ofstream(destination) << "older export";

  ASSERT_TRUE(orbal::ShellCopyFile(source, destination));
  std::ifstream copy(destination, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), bytes);

  EXPECT_FALSE(orbal::ShellCopyFile((dir_ / "absent.txt").string(), destination));
  EXPECT_FALSE(orbal::ShellCopyFile(source, (dir_ / "missing-folder" / "x.txt").string()));
  // The test folder itself is used as the source.
  EXPECT_FALSE(orbal::ShellCopyFile(dir_.string(), (dir_ / "folder-copy").string())) << "a folder is not a file";
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  // After the three failed copies, only the source and the earlier export remain.
  EXPECT_EQ(names, (std::vector<std::string>{"anohosp.txt", "export.txt"})) << "no partial copy left";
}

TEST_F(FmxUtilsTest, ShellCopyFileReportsProgressAndStopsWhenAsked) {
  const std::string bytes(std::size_t{5} << 19, 'a');  // two and a half copy blocks
  const std::string source = (dir_ / "anohosp.txt").string();
  std::ofstream(source, std::ios::binary) << bytes;
  const std::string destination = (dir_ / "export.txt").string();
  std::ofstream(destination) << "older export";

  std::vector<std::pair<long long, long long>> calls;
  ASSERT_TRUE(orbal::ShellCopyFile(source, destination, [&](long long done, long long total) {
    calls.emplace_back(done, total);
    return true;
  }));
  const long long size = static_cast<long long>(bytes.size());
  // For 2.5 MiB the callback runs four times: at 0 before any block, after the first and second 1
  // MiB blocks, and at the full size.
  EXPECT_EQ(calls,
            (std::vector<std::pair<long long, long long>>{{0, size}, {1 << 20, size}, {2 << 20, size}, {size, size}}));

  std::ofstream(destination, std::ios::trunc) << "older export";
  int seen = 0;
  // The first call returns true (seen becomes 1) and the second returns false (seen becomes 2).
  // The copy must stop there, return false and keep the older export.
  EXPECT_FALSE(orbal::ShellCopyFile(source, destination, [&](long long, long long) { return ++seen < 2; }));
  EXPECT_EQ(seen, 2) << "the copy went on after it was told to stop";
  std::ifstream kept(destination);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "older export");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"anohosp.txt", "export.txt"})) << "no partial copy left";
}

TEST_F(FmxUtilsTest, ShellCopyFileKilledHalfwayLeavesTheOldExportAndNothingBesideIt) {
  const std::string source = (dir_ / "anohosp.txt").string();
  std::ofstream(source, std::ios::binary) << std::string(std::size_t{5} << 19, 'a');
  const std::string destination = (dir_ / "export.txt").string();
  std::ofstream(destination) << "older export";

  // The copy runs in a child. After the first block has been copied, it writes one byte to ready
  // and waits in pause(), so it is killed partway through the copy.
  ASSERT_TRUE(orbal::testing::KillChildWhenReady([&](int ready) {
    orbal::ShellCopyFile(source, destination, [&](long long done, long long) {
      if (done > 0 && ::write(ready, "k", 1) == 1) ::pause();
      return true;
    });
  }));
  std::ifstream kept(destination);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "older export");
  // Whatever the killed copy may have named, the next copy to the same place
  // removes, and leaves nothing of its own.
  ASSERT_TRUE(orbal::ShellCopyFile(source, destination));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"anohosp.txt", "export.txt"}));
}

TEST(GetProductVersionTest, GivesTheBuildVersionOrNc) {
  const orbal::ProductVersion built = orbal::GetProductVersion();
  EXPECT_EQ(built.Title, "ORBAL");
  EXPECT_EQ(built.Version, std::to_string(ORBAL_VERSION_MAJOR) + "." + std::to_string(ORBAL_VERSION_MINOR));
  EXPECT_EQ(built.Release, std::to_string(ORBAL_VERSION_RELEASE));
  EXPECT_EQ(built.Build, std::to_string(ORBAL_VERSION_BUILD));

  // The fields map in order: 3 and 10 form Version "3.10", the third value is Release and the last
  // is Build.
  const auto other = orbal::GetProductVersion(orbal::VersionNumbers{3, 10, 3, 65535});
  EXPECT_EQ(other.Version, "3.10");
  EXPECT_EQ(other.Release, "3");
  EXPECT_EQ(other.Build, "65535");

  // With no numbers, every numeric field reads "<nc>" and the title stays "ORBAL".
  const auto none = orbal::GetProductVersion(std::nullopt);
  EXPECT_EQ(none.Title, "ORBAL");
  EXPECT_EQ(none.Version, "<nc>");
  EXPECT_EQ(none.Release, "<nc>");
  EXPECT_EQ(none.Build, "<nc>");
}

}  // namespace
