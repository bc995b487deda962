// Widgets need an application object; without a display the tests run on
// the offscreen platform, also when started by hand.
#include <QApplication>

#include <gtest/gtest.h>

#include "lib/include/brume1.h"

namespace {

// The demo key from the build's drive A:, loaded before any test moves the
// program folder: the runs and the server give real linkage numbers.
class KeyEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_EQ(Call("0"), 0) << "the build's drive A: holds no usable key image"; }
  void TearDown() override { Call("2"); }

 private:
  static std::int32_t Call(const char* operation) {
    std::int32_t result = 0;
    char out[18] = "0";
    ANODRUV_1(operation, &result, "0", "0", "0", out);
    return result;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new KeyEnvironment);
  return RUN_ALL_TESTS();
}
