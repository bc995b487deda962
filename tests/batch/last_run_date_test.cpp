#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>

#include <filesystem>

#include "base/windows1252.h"
#include "batch/conversion.h"
#include "platform/locale_format.h"
#include "platform/profile_file.h"
#include "tests/batch/batch_test_support.h"

namespace orbal::batch::testing {
namespace {

class LastRun : public ProgramDirectoryTest {};

TEST_F(LastRun, StoredInTheParameterFileAndShownInFull) {
  const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
  const LastRunDate date = SaveLastRunDate();
  const QDateTime after = QDateTime::currentDateTime().addSecs(1);

  ASSERT_TRUE(date.stored) << date.error;
  const std::string stored = IniFile(ParameterFilePath()).ReadString("Local", "DateTt", "");
  // Read back as the start-up reads it.
  const std::optional<QDateTime> readBack = ParseShortDateLongTime(stored, QLocale());
  ASSERT_TRUE(readBack.has_value()) << stored;
  EXPECT_LE(before, *readBack);
  EXPECT_LE(*readBack, after);
  const std::string expectedShown =
      Utf8ToWindows1252(QLocale().toString(*readBack, "dddd d MMMM yyyy - hh:mm:ss").toStdString());
  EXPECT_EQ(date.shown, expectedShown);
}

TEST_F(LastRun, RefusedWriteIsToldAndTheDateStillShown) {
  std::filesystem::create_directory(ParameterFilePath());
  const LastRunDate date = SaveLastRunDate();
  EXPECT_FALSE(date.stored);
  EXPECT_EQ(date.error, std::string("Impossible d'écrire dans "_w1252) + ParameterFilePath());
  EXPECT_FALSE(date.shown.empty());
}

}  // namespace
}  // namespace orbal::batch::testing
