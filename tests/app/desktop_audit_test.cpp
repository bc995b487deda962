// The desktop program's conversion leaves its line in the system log, as
// orbal-cli's does. The test links the stand-in for the log
// (tests/support/syslog_capture.c), which writes to a file of the test's
// own.
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "app/conversion_runner.h"
#include "app/scripted_dialogs.h"
#include "batch/audit_log.h"
#include "engine/key_check_value.h"
#include "engine/key_operations.h"
#include "platform/program_directory.h"

namespace orbal::app {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Literal(const std::string& text) {
  // Puts a backslash before each regex metacharacter so the text matches literally; for example,
  // a.b becomes a\.b.
  return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

TEST(DesktopAudit, ConversionWritesOneLineWithCountsAndNoIdentity) {
  // The key from the build's drive A:, as the window's start-up loads it.
  ASSERT_EQ(LoadKey(), 0);
  // Read after LoadKey, because the expected audit line ends with the check value of the loaded
  // key.
  const std::string checkValue = KeyCheckValue();
  ASSERT_FALSE(checkValue.empty());
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const fs::path program = folder.path().toStdString();
  SetProgramDirectoryForTesting(program.string() + "/");
  const fs::path log = program / "syslog";
  // Sends the audit line to a file in the test's folder; the variable is unset again right after
  // the run.
  ASSERT_EQ(::setenv("ORBAL_TEST_SYSLOG_FILE", log.c_str(), 1), 0);

  ScriptedDialogs dialogs;
  ConversionRunner runner(dialogs, nullptr);
  const std::string input = ORBAL_EXAMPLES "/vidhosp_demo.txt";
  const batch::ConversionResult result = runner.Run(input);
  ::unsetenv("ORBAL_TEST_SYSLOG_FILE");
  // The key is wiped and the folder reset before any ASSERT, so a failed outcome cannot leave them
  // set for later tests.
  WipeKey();
  SetProgramDirectoryForTesting("");
  ASSERT_EQ(result.outcome, batch::ConversionOutcome::Completed);

  const std::string lines = ReadAll(log);
  // correct is read minus in error minus ignored; for example, 10 read, 3 in error and 1 ignored
  // give correct=7.
  const std::string correct =
      std::to_string(result.counters.RecordsRead - result.counters.RecordsInError - result.counters.RecordsIgnored);
  const std::regex expected(
      "<13>orbal-audit\\[" + std::to_string(::getpid()) + "\\]: conversion program=orbal user=\"" +
      Literal(batch::CurrentUserName()) + "\" uid=" + std::to_string(::getuid()) + " input=\"" +
      Literal(fs::path(input).lexically_normal().string()) + "\" read=" + std::to_string(result.counters.RecordsRead) +
      " correct=" + correct + " in_error=" + std::to_string(result.counters.RecordsInError) +
      " duplicates=" + std::to_string(result.sortFiltered) +
      " duration_s=\\d+\\.\\d{3} outcome=completed status=0 key_check=" + checkValue + "\n");
  EXPECT_TRUE(std::regex_match(lines, expected)) << lines;
  EXPECT_GT(result.counters.RecordsInError, 0);

  std::ifstream records(input, std::ios::binary);
  // The first 13 bytes of every input line at least that long must not appear in the log, so no
  // record's opening bytes reach the audit line.
  for (std::string record; std::getline(records, record);) {
    if (record.size() >= 13) {
      EXPECT_EQ(lines.find(record.substr(0, 13)), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace orbal::app
