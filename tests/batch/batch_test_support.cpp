#include "tests/batch/batch_test_support.h"

#include <QLocale>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "lib/include/brume1.h"
#include "platform/program_directory.h"

namespace orbal::batch::testing {

std::string FixturePath(const std::string& name) { return std::string(ORBAL_BATCH_FIXTURES) + "/" + name; }

std::string Fixture(const std::string& name) {
  const std::string path = FixturePath(name);
  EXPECT_TRUE(std::filesystem::exists(path)) << path;
  return ReadBytes(path);
}

void ProgramDirectoryTest::SetUp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "orbal-batch-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  dir_ = pattern + "/";
  SetProgramDirectoryForTesting(dir_);
}

void ProgramDirectoryTest::TearDown() {
  SetProgramDirectoryForTesting("");
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

namespace {

std::int32_t CallLibrary(const char* operation) {
  std::int32_t result = 0;
  char out[18] = "0";
  ANODRUV_1(operation, &result, "0", "0", "0", out);
  return result;
}

}  // namespace

KeyWipedForScope::KeyWipedForScope() { CallLibrary("2"); }

KeyWipedForScope::~KeyWipedForScope() {
  // Drive A: is the one beside the test program, not the test's folder.
  const std::string testDirectory = ProgramDirectory();
  SetProgramDirectoryForTesting("");
  EXPECT_EQ(CallLibrary("0"), 0) << "the demo key did not load again";
  SetProgramDirectoryForTesting(testDirectory);
}

namespace {

// The demo key from the build tree's drive A:, as the programs load it.
class KeyEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Reports are checked in French, as a French user's settings give them.
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    std::int32_t result = 0;
    char out[18] = "0";
    ANODRUV_1("0", &result, "0", "0", "0", out);
    ASSERT_EQ(result, 0) << "the demo key image dosdevices/a:/image beside the test did not load";
  }
  void TearDown() override {
    std::int32_t result = 0;
    char out[18] = "0";
    ANODRUV_1("2", &result, "0", "0", "0", out);
  }
};

const auto* const kKeyEnvironment = ::testing::AddGlobalTestEnvironment(new KeyEnvironment);

}  // namespace

}  // namespace orbal::batch::testing
