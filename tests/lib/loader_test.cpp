/*
 * Runs Loader over the authority's share images and over altered copies of them, checking its
 * result code. It returns 0 when the image loads, 1 when the share has no coefficient pair or work
 * storage cannot be taken, 2 when the image fails a check or is cut short, and 3 when no regular
 * file is found. Each test starts from a wiped state, writes altered images into its own scratch
 * folder, and ends by wiping and checking that the pool top is zero. Success is judged through
 * gSecure and through numbers derived with the exported entry.
 */
#include "lib/src/loader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "lib/include/brume1.h"
#include "lib/src/certificate.h"
#include "lib/src/key_assembly.h"
#include "lib/src/secure_state.h"
#include "lib/src/work_pool.h"
#include "tests/lib/test_support.h"

namespace brume {
namespace {

using testing::ExpectedLinkKey;
using testing::FixturePath;
using testing::ImagePath;
using testing::ReadFile;
using testing::ScratchDir;

int Load(const std::string& path) { return Loader(path.c_str(), "DORE01", "AMBHO1"); }

void Wipe() {
  std::int32_t code;
  ANODRUV_1("2", &code, "0", "0", "0", nullptr);
}

std::string Derive(const char* nir = "1234567890123", const char* birth = "01011990") {
  std::int32_t code = -1;
  // The code starts at -1 so that a derive which never sets it fails the check below.
  char out[17] = {};
  ANODRUV_1("1", &code, nir, birth, "1", out);
  EXPECT_EQ(code, 0);
  return std::string(out, 17);
}

std::array<std::uint8_t, 16> LinkKey() {
  std::array<std::uint8_t, 16> key;
  std::memcpy(key.data(), gSecure.linkKey, 16);
  return key;
}

// Lines of an image without their line ends.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // A final line without its line feed is not returned.
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override { Wipe(); }
  void TearDown() override {
    Wipe();
    EXPECT_EQ(PoolTop(), 0u);
  }
  ScratchDir scratch;
};

TEST_F(LoaderTest, EveryShareGivesTheAuthoritysKeyAndTheSameNumbers) {
  std::vector<std::string> first;
  for (int share = 2; share <= 5; ++share) {
    SCOPED_TRACE(share);
    Wipe();
    ASSERT_EQ(Load(ImagePath(share)), 0);
    EXPECT_EQ(gSecure.shareNumber, share);
    // The numbers of two different people from each share must equal those from share 2, and the
    // link key must equal the one the authority recorded.
    const std::vector<std::string> numbers = {Derive(), Derive("2990399123456", "19990312")};
    EXPECT_EQ(LinkKey(), ExpectedLinkKey());
    if (share == 2) first = numbers;
    EXPECT_EQ(numbers, first);
  }
}

TEST_F(LoaderTest, AbsentImageIs3) {
  EXPECT_EQ(Load(scratch.path() + "/none.image"), 3);
  EXPECT_EQ(Load(scratch.path()), 3);  // a folder is no image
  EXPECT_EQ(Load("z:image"), 3);       // a drive that does not exist
}

// A key medium may hold anything: only a regular file is an image, and
// anything else is refused at once. A FIFO without a writer would block an
// ordinary open for good, so the wait is bounded and a writer is opened to
// release the loader if it hangs.
TEST_F(LoaderTest, AnythingButARegularFileIs3AtOnce) {
  const std::string fifo = scratch.path() + "/fifo.image";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string socketPath = scratch.path() + "/socket.image";
  const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listening, 1), 0);

  // Covers a FIFO, a character device, a listening Unix socket and a folder.
  for (const std::string& path : {fifo, std::string("/dev/null"), socketPath, scratch.path()}) {
    SCOPED_TRACE(path);
    // Each load runs on its own thread, so a loader stuck in open is noticed after 10 seconds
    // instead of hanging the test.
    std::future<int> result = std::async(std::launch::async, [&path] { return Load(path); });
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // O_NONBLOCK makes this open fail at once rather than block when no reader holds the FIFO.
      // Either way, result.get() then waits for the loader.
      const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) close(writer);
      ADD_FAILURE() << "the loader waited on a file that is no image";
    }
    EXPECT_EQ(result.get(), 3);
  }
  close(listening);
}

TEST_F(LoaderTest, ShareNumberWithoutCoefficientsIs1AndKeepsTheShare) {
  // The share number read from the image is recorded even though no key can be assembled from it.
  ASSERT_EQ(Load(FixturePath("share1.image")), 1);
  EXPECT_EQ(gSecure.shareNumber, 1);
  EXPECT_EQ(Load(FixturePath("share6.image")), 1);
  EXPECT_EQ(gSecure.shareNumber, 6);
}

TEST_F(LoaderTest, ForeignRootAndWrongLabelAre2) {
  EXPECT_EQ(Load(FixturePath("foreign_root.image")), 2);
  EXPECT_EQ(Load(FixturePath("wrong_label.image")), 2);
}

TEST_F(LoaderTest, OneChangedDigitOrCharacterAnywhereIs2) {
  const std::vector<std::string> lines = Lines(ReadFile(ImagePath(2)));
  ASSERT_EQ(lines.size(), 8u);
  struct Change {
    int line;        // 1-based
    bool lastToken;  // change the last number of the line instead of the first
  };
  const Change changes[] = {{1, false}, {1, true},  {3, false}, {3, true},  {4, false}, {6, false},
                            {6, true},  {7, false}, {7, true},  {8, false}, {8, true}};
  for (const Change& c : changes) {
    SCOPED_TRACE("line " + std::to_string(c.line) + (c.lastToken ? " last" : " first"));
    std::vector<std::string> altered = lines;
    std::string& line = altered[c.line - 1];
    std::size_t at = 0;
    // Lines end with a space, so the search starts just before it. For "1a 2b 3c " it finds the
    // space at 5 and changes position 6.
    if (c.lastToken) at = line.rfind(' ', line.size() - 2) + 1;
    // Any character but '1' becomes '1', and '1' becomes '2', so the line always changes.
    line[at] = line[at] == '1' ? '2' : '1';
    EXPECT_EQ(Load(scratch.Write("altered.image", Join(altered))), 2);
  }
  std::vector<std::string> holder = lines;
  holder[1][5] = holder[1][5] == '1' ? '2' : '1';
  EXPECT_EQ(Load(scratch.Write("holder.image", Join(holder))), 2);
  std::vector<std::string> version = lines;
  version[4] = "4";
  EXPECT_EQ(Load(scratch.Write("version.image", Join(version))), 2);
}

TEST_F(LoaderTest, TruncatedImagesAre2) {
  const std::string text = ReadFile(ImagePath(2));
  for (std::size_t keep : {std::size_t{0}, std::size_t{10}, text.find('\n') + 20, text.size() / 2, text.size() - 1}) {
    SCOPED_TRACE(keep);
    EXPECT_EQ(Load(scratch.Write("short.image", text.substr(0, keep))), 2);
  }
}

TEST_F(LoaderTest, LastNumberWithoutItsSpaceIs2) {
  const std::vector<std::string> lines = Lines(ReadFile(ImagePath(2)));
  for (int index : {2, 7}) {
    std::vector<std::string> altered = lines;
    ASSERT_EQ(altered[index].back(), ' ');
    altered[index].pop_back();
    EXPECT_EQ(Load(scratch.Write("nospace.image", Join(altered))), 2) << "line " << index + 1;
  }
}

TEST_F(LoaderTest, CrLfLinesLoadLikeLf) {
  std::string text = ReadFile(ImagePath(4));
  std::string crlf;
  // Every LF becomes CR LF, which the reader turns back into one LF.
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  ASSERT_EQ(Load(scratch.Write("crlf.image", crlf)), 0);
  EXPECT_EQ(gSecure.shareNumber, 4);
  Derive();
  EXPECT_EQ(LinkKey(), ExpectedLinkKey());
}

TEST_F(LoaderTest, FailedLoadsLeaveTheShareAsItWas) {
  ASSERT_EQ(Load(ImagePath(3)), 0);
  std::uint32_t value[4];
  // Copies the share value so the failing loads that follow can be shown to leave it as it was.
  std::memcpy(value, gSecure.shareValue, sizeof value);
  EXPECT_EQ(Load(scratch.path() + "/none.image"), 3);
  EXPECT_EQ(Load(FixturePath("foreign_root.image")), 2);
  EXPECT_EQ(gSecure.shareNumber, 3);
  EXPECT_EQ(0, std::memcmp(value, gSecure.shareValue, sizeof value));
}

TEST_F(LoaderTest, PoolExhaustionAtEveryPoint) {
  // The step that takes the storage reports 1; any later shortage is a
  // failed check, 2. Every attempt leaves the pool as it found it, zeroed.
  const std::size_t storage = 3 * kDigits + 1 + kDigits + kDigits;
  const std::string image = ImagePath(2);
  bool loaded = false;
  // Raises the free words one at a time by holding the rest of the pool, and stops at the first
  // successful load.
  for (std::size_t free = 0; !loaded && free <= kWorkPoolWords; ++free) {
    const std::size_t hold = kWorkPoolWords - free;
    ASSERT_NE(PoolTake(hold), nullptr);
    const int r = Load(image);
    ASSERT_EQ(PoolTop(), hold);
    PoolGive(hold);
    // Every word must read zero once the hold is given back, whatever the load's result.
    for (std::size_t i = 0; i < kWorkPoolWords; ++i) ASSERT_EQ(PoolWords()[i], 0) << "free=" << free;
    if (r == 0) {
      loaded = true;
      EXPECT_GE(free, storage);
    } else {
      ASSERT_EQ(r, free < storage ? 1 : 2) << "free=" << free;
    }
  }
  EXPECT_TRUE(loaded);
}

}  // namespace
}  // namespace brume
