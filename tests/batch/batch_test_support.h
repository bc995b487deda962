#pragma once
// What the batch tests share: a program directory of their own per test, a
// view that records what the run told the user, file helpers, and the demo
// key loaded once for the whole test program.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "batch/conversion.h"
#include "tests/support/file_bytes.h"

namespace orbal::batch::testing {

using orbal::testing::ReadBytes;
using orbal::testing::WriteBytes;
std::string Fixture(const std::string& name);  // bytes of tests/fixtures/batch/<name>
std::string FixturePath(const std::string& name);

// A fresh folder that stands in for the program directory during one test.
class ProgramDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string Dir() const { return dir_; }  // with its trailing '/'

 private:
  std::string dir_;
};

// The library with its key wiped for the scope, as after a shut-down: it
// refuses every derive. The demo key is loaded again at the end.
class KeyWipedForScope {
 public:
  KeyWipedForScope();
  ~KeyWipedForScope();
  KeyWipedForScope(const KeyWipedForScope&) = delete;
  KeyWipedForScope& operator=(const KeyWipedForScope&) = delete;
};

struct RecorderView : ConversionView {
  std::vector<bool> busy;
  std::vector<std::string> errors;
  std::vector<std::string> opened;
  int progressCalls = 0;

  void SetBusy(bool b) override { busy.push_back(b); }
  void Progress(Stage, long long, long long) override { ++progressCalls; }
  void ShowError(const std::string& text) override { errors.push_back(text); }
  void OpenReport(const std::string& path) override { opened.push_back(path); }
};

}  // namespace orbal::batch::testing
