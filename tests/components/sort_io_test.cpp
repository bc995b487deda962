#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "components/sortsol/sort_io.h"

namespace {

using sortsol::RecordReader;

// A file of `count` records of 100 bytes in the sort's temporary format.
std::string WriteRecords(const std::filesystem::path& path, int count) {
  const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_RDWR, 0600);
  EXPECT_GE(fd, 0);
  orbal::FileWriter w;
  w.Attach(fd);
  std::string all;
  for (int i = 0; i < count; ++i) {
    std::string record(100, static_cast<char>('a' + i % 26));
    record.replace(0, std::to_string(i).size(), std::to_string(i));
    sortsol::WriteRecord(w, static_cast<std::uint64_t>(i) * 102, record.data(), record.size());
    all += record;
  }
  EXPECT_TRUE(w.Flush());
  return all;
}

// Reads every record back; the file's allocated bytes are left in *allocated.
std::string ReadBack(const std::filesystem::path& path, RecordReader::Done done, long long* allocated) {
  const int fd = ::open(path.c_str(), O_RDWR);
  EXPECT_GE(fd, 0);
  std::string all;
  {
    RecordReader reader(::dup(fd), 64 * 1024, done);
    while (reader.Next()) all.append(reader.data, reader.length);
    EXPECT_EQ(reader.error(), 0);
  }
  struct stat st {};
  EXPECT_EQ(::fstat(fd, &st), 0);
  *allocated = static_cast<long long>(st.st_blocks) * 512;
  ::close(fd);
  return all;
}

// A run read once gives its pages back as it goes, on a file system that
// can punch holes; the records read are the same either way.
TEST(RecordReader, ARunReadOnceIsCutOutOfItsFileAsItIsRead) {
  char pattern[] = "/tmp/record-reader-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern;
  const std::string written = WriteRecords(dir / "kept", 20000);
  WriteRecords(dir / "discarded", 20000);

  long long keptBytes = 0, discardedBytes = 0;
  EXPECT_TRUE(ReadBack(dir / "kept", RecordReader::Done::Keep, &keptBytes) == written);
  EXPECT_TRUE(ReadBack(dir / "discarded", RecordReader::Done::Discard, &discardedBytes) == written);
  EXPECT_EQ(std::filesystem::file_size(dir / "discarded"), std::filesystem::file_size(dir / "kept"));
  EXPECT_GE(keptBytes, 20000 * 116);

  // The test folder's file system may not punch holes: then nothing is cut.
  const int probe = ::open((dir / "probe").c_str(), O_CREAT | O_RDWR, 0600);
  ASSERT_GE(probe, 0);
  ASSERT_EQ(::ftruncate(probe, 8192), 0);
  const bool holes = ::fallocate(probe, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, 4096) == 0;
  ::close(probe);
  std::filesystem::remove_all(dir);
  if (!holes) GTEST_SKIP() << "the file system of /tmp cannot punch holes";
  // At most the last, partly read page is left.
  EXPECT_LE(discardedBytes, 4096);
}

// The rest of a file reaches another file through the kernel, and a pipe,
// which the kernel's copy refuses, through a buffer: the same bytes either
// way, from where the source stood.
TEST(CopyRest, GivesTheSameBytesToAFileAndToAPipe) {
  char pattern[] = "/tmp/copy-rest-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern;
  std::string bytes(3 * 1024 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7919 % 251);
  const int from = ::open((dir / "from").c_str(), O_CREAT | O_RDWR, 0600);
  ASSERT_GE(from, 0);
  ASSERT_EQ(::write(from, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  constexpr off_t kFrom = 1000;
  const std::string rest = bytes.substr(kFrom);

  ASSERT_EQ(::lseek(from, kFrom, SEEK_SET), kFrom);
  const int to = ::open((dir / "to").c_str(), O_CREAT | O_RDWR, 0600);
  ASSERT_GE(to, 0);
  int error = 0;
  EXPECT_TRUE(sortsol::CopyRest(from, to, &error)) << error;
  ::close(to);
  std::string copied(rest.size() + 1, '\0');
  const int back = ::open((dir / "to").c_str(), O_RDONLY);
  copied.resize(static_cast<std::size_t>(sortsol::ReadFully(back, copied.data(), copied.size())));
  ::close(back);
  EXPECT_TRUE(copied == rest);

  ASSERT_EQ(::lseek(from, kFrom, SEEK_SET), kFrom);
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  std::string piped;
  std::thread reader([&] {
    char block[65536];
    for (ssize_t n; (n = ::read(pipeFds[0], block, sizeof block)) > 0;)
      piped.append(block, static_cast<std::size_t>(n));
  });
  EXPECT_TRUE(sortsol::CopyRest(from, pipeFds[1], &error)) << error;
  ::close(pipeFds[1]);
  reader.join();
  ::close(pipeFds[0]);
  EXPECT_TRUE(piped == rest);
  ::close(from);
  std::filesystem::remove_all(dir);
}

}  // namespace
