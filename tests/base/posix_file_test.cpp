/*
 * Tests the POSIX file helpers: WriteAll returning the errno of a failed write, FileWriter writing
 * inline or in the background, TempFile writing beside a target and renaming over it, the cleanup
 * of files left by dead processes, and FolderOf. The fixture gives each test its own empty folder,
 * which Files lists. Cases that need a resource limit that must not leak into the test program, or
 * a process killed partway, run in a forked child.
 */
#include "base/posix_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"

namespace orbal {
namespace {

class PosixFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name holds the process id and the test name, so test programs running at once
    // never share a folder; remove_all first clears anything a crashed earlier run left.
    dir_ =
        std::filesystem::path(::testing::TempDir()) / ("posix_file_" + std::to_string(::getpid()) + "_" +
                                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // Sorted so that tests can compare against a fixed vector, whatever order the directory iterator
  // returns.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void Put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

  std::filesystem::path dir_;
};

std::string Numbered(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) text += "line " + std::to_string(i) + "\r\n";
  return text;
}

TEST_F(PosixFile, WriteAllReportsTheErrnoOfTheFailure) {
  struct Case {
    const char* name;
    const char* path;  // nullptr: a descriptor already closed
    int flags;
    int expected;
  };
  const std::string file = Path("out.txt");
  for (const Case c :
       {Case{"file", file.c_str(), O_WRONLY | O_CREAT, 0}, Case{"full device", "/dev/full", O_WRONLY, ENOSPC},
        Case{"read only", file.c_str(), O_RDONLY, EBADF}, Case{"closed", nullptr, 0, EBADF}}) {
    SCOPED_TRACE(c.name);
    // For the closed case, dup(1) gives a real descriptor number that is closed at once, so
    // WriteAll gets a number that no longer names an open file.
    int fd = c.path ? ::open(c.path, c.flags | O_CLOEXEC, 0600) : ::dup(1);
    ASSERT_GE(fd, 0);
    if (!c.path) ::close(fd);
    // An expected value of 0 means the write succeeded.
    EXPECT_EQ(WriteAll(fd, "some bytes"), c.expected);
    if (c.path) ::close(fd);
  }
  // Only the first case writes to the file; the read-only case opens the same file but its write
  // fails, so the file still holds the first case's text.
  EXPECT_EQ(Read(file), "some bytes");
}

// A file-size limit makes write() come back short and then fail, as a full
// disk does; run in a child so that the limit stays there.
TEST_F(PosixFile, WriteCutShortFailsAfterWritingWhatFitted) {
  const std::string text = Numbered(1000);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // Soft and hard limits of 100 bytes; SIGXFSZ is ignored so the child is not killed and the
    // write past the limit fails with EFBIG instead.
    const rlimit limit{100, 100};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const int fd = ::open(Path("cut.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    // _Exit ends the child without running the test framework's exit handlers or destructors.
    std::_Exit(fd >= 0 && WriteAll(fd, text) == EFBIG ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Exactly the first 100 bytes reached the file before the failure.
  EXPECT_EQ(Read(Path("cut.txt")), text.substr(0, 100));
}

struct WriterCase {
  const char* name;
  bool background;
  bool inPlace;
};
// All four combinations of background writing and in-place writes.
constexpr WriterCase kWriters[] = {{"inline", false, false},
                                   {"background", true, false},
                                   {"inline in place", false, true},
                                   {"background in place", true, true}};

TEST_F(PosixFile, WriterBytesArriveWholeAndInOrder) {
  const std::string text = Numbered(5000);
  for (const WriterCase c : kWriters) {
    SCOPED_TRACE(c.name);
    FileWriter out(100);
    out.Attach(::open(Path("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600), c.background);
    // Pieces from one byte to more than a buffer, so that every way through
    // the writer is taken.
    std::size_t at = 0;
    // Piece sizes go 1, 8, 15, … 246, 253, then wrap to 10, so most sizes from one byte up to well
    // past the 100-byte buffer come up.
    for (std::size_t piece = 1; at < text.size(); piece = piece % 250 + 7) {
      const std::size_t n = std::min(piece, text.size() - at);
      // Odd-sized pieces go through WriteInPlace, even ones through Write, so the two calls
      // interleave.
      if (c.inPlace && piece % 2)
        out.WriteInPlace(text.data() + at, n);
      else
        out.Write(text.data() + at, n);
      at += n;
    }
    ASSERT_TRUE(out.Finish(false));
    EXPECT_EQ(Read(Path("out.txt")), text);
  }
}

TEST_F(PosixFile, WriterFailureShowsAndStopsTheWriting) {
  for (const WriterCase c : kWriters) {
    SCOPED_TRACE(c.name);
    FileWriter out(16);
    out.Attach(::open("/dev/full", O_WRONLY | O_CLOEXEC), c.background);
    for (int i = 0; i < 4; ++i) {
      const std::string line = "more than sixteen bytes, so that buffers are handed over";
      if (c.inPlace)
        out.WriteInPlace(line.data(), line.size());
      else
        out.Write(line);
      if (c.inPlace) out.Flush();
    }
    // Once /dev/full has failed, both Flush and Finish report failure and errorNumber keeps the
    // first error, ENOSPC.
    EXPECT_FALSE(out.Flush());
    EXPECT_FALSE(out.Finish());
    EXPECT_EQ(out.errorNumber(), ENOSPC);
  }
  FileWriter closed;
  // Attaching -1 does not fail by itself; the failure shows at Finish, as EBADF.
  closed.Attach(-1);
  closed.Write("x");
  EXPECT_FALSE(closed.Finish());
  EXPECT_EQ(closed.errorNumber(), EBADF);
}

TEST_F(PosixFile, TemporaryReplacesTheFileInOneStepAndLeavesNothingBeside) {
  const std::string target = Path("data.par");
  struct Case {
    const char* name;
    bool before;  // a file stands at the name already
  };
  for (const Case c : {Case{"new name", false}, Case{"replacement", true}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(target);
    if (c.before) Put(target, "old text");
    TempFile temp;
    ASSERT_TRUE(temp.Create(target, "tmp"));
    ASSERT_EQ(WriteAll(temp.fd(), "new text"), 0);
    // The target keeps its old contents, or stays empty, until MoveTo.
    EXPECT_EQ(Read(target), c.before ? "old text" : "");
    ASSERT_TRUE(temp.MoveTo(target));
    // MoveTo gives up the descriptor, and no temporary is left beside the target.
    EXPECT_EQ(temp.fd(), -1);
    EXPECT_EQ(Read(target), "new text");
    EXPECT_EQ(Files(), std::vector<std::string>{"data.par"});
  }
}

TEST_F(PosixFile, TemporaryNotMovedLeavesNothing) {
  for (const bool scratch : {false, true}) {
    {
      TempFile temp;
      ASSERT_TRUE(temp.Create(Path("out.srt"), "sorting", scratch, 0600));
      ASSERT_EQ(WriteAll(temp.fd(), "half of it"), 0);
      // After the move only moved owns the file; leaving the scope must delete it through moved,
      // whether or not scratch was set.
      TempFile moved = std::move(temp);
      EXPECT_EQ(temp.fd(), -1);
      EXPECT_GE(moved.fd(), 0);
    }
    EXPECT_EQ(Files(), std::vector<std::string>{});
  }
  TempFile temp;
  // Create in a folder that does not exist fails and leaves errno at ENOENT; MoveTo on that unmade
  // temporary then fails with EBADF.
  EXPECT_FALSE(temp.Create(Path("missing/out.srt"), "sorting"));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(temp.MoveTo(Path("out.srt")));
  EXPECT_EQ(errno, EBADF);
}

TEST_F(PosixFile, WriteKilledHalfwayLeavesTheOldFileWhole) {
  const std::string target = Path("data.par");
  Put(target, "old text");
  // The child writes part of a temporary file, tells the parent through the ready descriptor, and
  // waits to be killed, so its temporary is left behind.
  EXPECT_TRUE(orbal::testing::KillChildWhenReady([&](int ready) {
    TempFile temp;
    if (!temp.Create(target, "tmp") || WriteAll(temp.fd(), "half of the new") != 0) return;
    if (::write(ready, "w", 1) != 1) return;
    ::pause();
  }));
  EXPECT_EQ(Read(target), "old text");
  // The killed child's leftovers go with the cleanup for both tags, leaving only the target.
  for (const char* tag : {"tmp", kMovingTag}) RemoveFilesOfDeadProcesses(target, tag);
  EXPECT_EQ(Files(), std::vector<std::string>{"data.par"});
}

TEST_F(PosixFile, FilesOfDeadProcessesGoAndOthersStay) {
  const pid_t dead = orbal::testing::DeadProcessId();
  ASSERT_GT(dead, 0);
  const std::string ofDead = "out.srt.sortrun-" + std::to_string(dead) + "-0";
  const std::vector<std::string> kept = {
      "out.srt.sortrun-" + std::to_string(::getpid()) + "-3",  // a process still running
      "out.srt.sortlog-" + std::to_string(dead) + "-0",        // another tag
      "other.srt.sortrun-" + std::to_string(dead) + "-0",      // another file's
      "out.srt.sortrun-" + std::to_string(dead),               // not the pattern
      "out.srt.sortrun-x-0",
  };
  Put(Path(ofDead), "left by a killed sort");
  for (const std::string& name : kept) Put(Path(name), "stays");
  RemoveFilesOfDeadProcesses(Path("out.srt"), "sortrun");
  std::vector<std::string> expected = kept;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Files(), expected);
}

TEST(FolderOf, IsThePartBeforeTheLastSlash) {
  struct Case {
    const char* path;
    const char* folder;
  };
  // A path without a slash gives "."; a file directly under the root keeps "/".
  for (const Case c : {Case{"a/b/c.txt", "a/b"}, Case{"c.txt", "."}, Case{"/c.txt", "/"}, Case{"/a/c.txt", "/a"}})
    EXPECT_EQ(FolderOf(c.path), c.folder) << c.path;
}

}  // namespace
}  // namespace orbal
