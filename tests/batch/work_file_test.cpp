/*
 * Tests the line reader and the output file against real files in a per-test program folder: Dir()
 * names the folder, WriteBytes puts input there and ReadBytes reads output back. LineReader is
 * checked for splitting text into lines over blocks of a chosen size, for stopping at Ctrl-Z, for
 * keeping read failures, and for cutting long lines while still reporting their full length.
 * OutputFile is run both inline and in the background. Its tests cover failures reported when
 * writing and at Close, byte order, reuse through Append, and scratch files copied into another
 * file.
 */
#include "batch/work_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "tests/batch/batch_test_support.h"

namespace orbal::batch::testing {
namespace {

// One table row: bytes becomes the file, blockSize goes to the LineReader, lines are the expected
// results and stoppedEarly is what StoppedAtEndOfText must return.
struct LinesCase {
  const char* name;
  std::string bytes;
  std::size_t blockSize;
  std::vector<std::string> lines;
  bool stoppedEarly;
};

// Prints only the name, so that a failure message shows the case's name and not its raw bytes with
// their CR, LF and Ctrl-Z.
void PrintTo(const LinesCase& c, std::ostream* os) { *os << c.name; }

class Lines : public ProgramDirectoryTest, public ::testing::WithParamInterface<LinesCase> {};

// Reads until Next returns false, then checks four things: no failure, the expected lines, the
// Ctrl-Z flag, and that one more Next still returns false.
TEST_P(Lines, AreSplitAsTextLines) {
  const LinesCase& c = GetParam();
  WriteBytes(Dir() + "in.txt", c.bytes);
  LineReader reader(c.blockSize);
  ASSERT_TRUE(reader.Open(Dir() + "in.txt"));
  std::vector<std::string> got;
  std::string_view line;
  while (reader.Next(line)) got.emplace_back(line);
  EXPECT_FALSE(reader.Failed());
  EXPECT_EQ(got, c.lines);
  EXPECT_EQ(reader.StoppedAtEndOfText(), c.stoppedEarly);
  EXPECT_FALSE(reader.Next(line)) << "a finished reader stays finished";
}

// The row's name also becomes the test's name. With blocks of 4, "AcrossBlocks" spreads
// "abcdefghij\r\n" over three blocks and still expects a single line. stoppedEarly is true only
// where bytes other than CR, LF or Ctrl-Z follow a Ctrl-Z. "ab\x1a\r\n\r\nx" is true because of
// the x, while "ab\r\n\x1a" is false.
INSTANTIATE_TEST_SUITE_P(
    Table, Lines,
    ::testing::Values(
        LinesCase{"CrLf", "ab\r\ncd\r\n", 64, {"ab", "cd"}, false},
        LinesCase{"LfOnly", "ab\ncd\n", 64, {"ab", "cd"}, false},
        LinesCase{"LastLineWithoutEnd", "ab\r\ncd", 64, {"ab", "cd"}, false},
        LinesCase{"EmptyLinesCount", "\r\n\r\nx\r\n", 64, {"", "", "x"}, false},
        LinesCase{"LoneCrIsData", "a\rb\r\nc\r", 64, {"a\rb", "c\r"}, false}, LinesCase{"EmptyFile", "", 64, {}, false},
        // Lines cut by block ends are put back together.
        LinesCase{
            "AcrossBlocks", "abcdefghij\r\nkl\r\nmnopqrstuvwxyz", 4, {"abcdefghij", "kl", "mnopqrstuvwxyz"}, false},
        LinesCase{"CrLfSplitByBlockEnd", "abc\r\ndef\r\n", 4, {"abc", "def"}, false},
        // Ctrl-Z ends the text: what precedes it on its line is a line.
        LinesCase{"CtrlZInsideALine",
                  std::string("ab\r\ncd\x1a"
                              "ef\r\ngh\r\n"),
                  64,
                  {"ab", "cd"},
                  true},
        LinesCase{"CtrlZStartsALine",
                  std::string("ab\r\n\x1a"
                              "cd\r\n"),
                  64,
                  {"ab"},
                  true},
        LinesCase{"CtrlZInALaterBlock",
                  std::string("abcdefgh\r\nij\x1a"
                              "kl"),
                  4,
                  {"abcdefgh", "ij"},
                  true},
        LinesCase{"CtrlZAsLastByte", std::string("ab\r\n\x1a"), 64, {"ab"}, false},
        // Only line ends after the Ctrl-Z: nothing is left out.
        LinesCase{"CtrlZBeforeItsLineEnd", std::string("ab\r\ncd\x1a\r\n"), 64, {"ab", "cd"}, false},
        LinesCase{"CtrlZThenLineEndsOverBlocks", std::string("ab\x1a\r\n\r\n\n\r\n"), 4, {"ab"}, false},
        LinesCase{"CtrlZThenLineEndsThenText", std::string("ab\x1a\r\n\r\nx"), 4, {"ab"}, true},
        // Further Ctrl-Z among the line ends (a padded end) leave nothing out.
        LinesCase{"SeveralCtrlZOverBlocks", std::string("ab\r\n\x1a\x1a\x1a\r\n\x1a"), 4, {"ab"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The fixture adds nothing to ProgramDirectoryTest; it gives the non-table tests their own folder.
class WorkFiles : public ProgramDirectoryTest {};

// Open accepts a directory, and the failure only shows at the first Next, with errno EISDIR kept.
// A later Open of a file that does not exist returns false and also leaves Failed set.
TEST_F(WorkFiles, ReadFailureIsKept) {
  std::filesystem::create_directory(Dir() + "folder");
  LineReader reader;
  ASSERT_TRUE(reader.Open(Dir() + "folder"));  // a folder opens, but cannot be read
  std::string_view line;
  EXPECT_FALSE(reader.Next(line));
  EXPECT_TRUE(reader.Failed());
  EXPECT_EQ(reader.ErrorNumber(), EISDIR);

  EXPECT_FALSE(reader.Open(Dir() + "absent.txt"));
  EXPECT_TRUE(reader.Failed());
}

// Blocks of 4 bytes and lines held up to 6: the CR of a cut line's CR LF,
// in the same block as the LF or the one before, is not part of it.
TEST_F(WorkFiles, LongLineIsHeldCutAndMeasuredWhole) {
  // The lines here are 10, 2, 9, 1 and 10 bytes long. With a hold of 6, each returned view keeps
  // its first 6 bytes, or all of a shorter line. LineLength gives the whole length without the CR
  // LF: "0123456789" comes back as "012345" with 10.
  WriteBytes(Dir() + "in.txt", "0123456789\r\nab\r\n012345678\r\nx\r\n0123456789");
  LineReader reader(4, 6);
  ASSERT_TRUE(reader.Open(Dir() + "in.txt"));
  std::vector<std::pair<std::string, std::size_t>> got;
  for (std::string_view line; reader.Next(line);) got.emplace_back(line, reader.LineLength());
  const std::vector<std::pair<std::string, std::size_t>> expected = {
      {"012345", 10}, {"ab", 2}, {"012345", 9}, {"x", 1}, {"012345", 10}};
  EXPECT_EQ(got, expected);
}

// Each OutputFile test runs once per mode, and SCOPED_TRACE or the loop tells the two runs apart.
constexpr OutputFile::Writing kBothWays[] = {OutputFile::Writing::Inline, OutputFile::Writing::Background};

// Writes to /dev/full always fail with ENOSPC. Each 56-byte line overflows the 16-byte buffer, so
// buffers are handed over before Close, and Close must still report that failure.
TEST_F(WorkFiles, WriteToAFullDeviceFails) {
  for (const auto writing : kBothWays) {
    SCOPED_TRACE(writing == OutputFile::Writing::Inline ? "inline" : "background");
    OutputFile out(16, writing);
    ASSERT_TRUE(out.Create("/dev/full"));
    for (int i = 0; i < 4; ++i) out.WriteLine("more than sixteen bytes, so that buffers are handed over");
    EXPECT_FALSE(out.Close());
    EXPECT_TRUE(out.Failed());
    EXPECT_EQ(out.ErrorNumber(), ENOSPC);
  }
}

// With a 65536-byte buffer the 8 bytes are only kept in memory, so Failed stays false until Close
// writes them and fails.
TEST_F(WorkFiles, FailureAtCloseIsReported) {
  for (const auto writing : kBothWays) {
    OutputFile out(std::size_t{1} << 16, writing);
    ASSERT_TRUE(out.Create("/dev/full"));
    out.Write("buffered");
    EXPECT_FALSE(out.Failed());
    EXPECT_FALSE(out.Close());
    EXPECT_EQ(out.ErrorNumber(), ENOSPC);
  }
}

// A 100-byte buffer forces many handovers. All 5000 lines must arrive complete and in order, each
// ended by the CR LF that WriteLine adds.
TEST_F(WorkFiles, BytesArriveWholeAndInOrder) {
  std::string expected;
  for (int i = 0; i < 5000; ++i) expected += "line " + std::to_string(i) + "\r\n";
  for (const auto writing : kBothWays) {
    OutputFile out(100, writing);
    ASSERT_TRUE(out.Create(Dir() + "out.txt"));
    for (int i = 0; i < 5000; ++i) out.WriteLine("line " + std::to_string(i));
    ASSERT_TRUE(out.Close());
    EXPECT_EQ(ReadBytes(Dir() + "out.txt"), expected);
  }
}

// Create in a missing folder fails with ENOENT, and a Close after that failed Create also returns
// false.
TEST_F(WorkFiles, FileInAMissingFolderCannotBeCreated) {
  OutputFile out;
  EXPECT_FALSE(out.Create(Dir() + "absent/report.txt"));
  EXPECT_EQ(out.ErrorNumber(), ENOENT);
  EXPECT_FALSE(out.Close());
}

// The same object is reused after Close. Append reopens the file without emptying it, so the first
// line, which is longer than the 8-byte buffer, is still there.
TEST_F(WorkFiles, AppendKeepsWhatWasWritten) {
  OutputFile out(8);
  ASSERT_TRUE(out.Create(Dir() + "r.txt"));
  out.WriteLine("first line, longer than the buffer");
  ASSERT_TRUE(out.Close());
  ASSERT_TRUE(out.Append(Dir() + "r.txt"));
  out.WriteLine("second");
  ASSERT_TRUE(out.Close());
  EXPECT_EQ(ReadBytes(Dir() + "r.txt"), "first line, longer than the buffer\r\nsecond\r\n");
}

// Lines set aside in a scratch file join the report after what it holds,
// and the scratch file leaves no name behind.
TEST_F(WorkFiles, ScratchLinesJoinAnotherFileAtItsEnd) {
  // 20000 lines of about 12 bytes go through a 64-byte buffer into the scratch file. AppendTo must
  // copy all of them into report, between "sort block" and "summary".
  std::string aside;
  OutputFile scratch(64);
  ASSERT_TRUE(scratch.CreateScratch(Dir()));
  for (int i = 0; i < 20000; ++i) {
    scratch.WriteLine("entry " + std::to_string(i));
    aside += "entry " + std::to_string(i) + "\r\n";
  }
  OutputFile report;
  ASSERT_TRUE(report.Create(Dir() + "report.txt"));
  report.WriteLine("sort block");
  EXPECT_TRUE(scratch.AppendTo(report));
  report.WriteLine("summary");
  ASSERT_TRUE(report.Close());
  EXPECT_EQ(ReadBytes(Dir() + "report.txt"), "sort block\r\n" + aside + "summary\r\n");
  // The folder must hold only report.txt, which shows the scratch file kept no directory entry.
  EXPECT_EQ(std::vector<std::filesystem::path>(std::filesystem::directory_iterator(Dir()), {}),
            std::vector<std::filesystem::path>{Dir() + "report.txt"});

  // CreateScratch fails in a missing folder, and AppendTo from that failed scratch returns false.
  OutputFile nowhere;
  EXPECT_FALSE(nowhere.CreateScratch(Dir() + "absent"));
  EXPECT_FALSE(nowhere.AppendTo(report));
}

}  // namespace
}  // namespace orbal::batch::testing
