#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/date_settings.h"
#include "base/windows1252.h"
#include "batch/last_run_date.h"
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

// A date stored under a locale reads back at the next start-up under the
// same locale, whether the run that wrote it had checked a birth date (the
// program-wide format is then "dd/mm/yyyy") or not. The forced format is
// permanent, so the run that writes is a child process of its own, and this
// process reads as a program that has just started.
TEST_F(LastRun, StoredDateReadsBackAtTheNextStartUnderEveryLocale) {
  ResetShortDateFormatForTesting();
  const QLocale previous;
  // ar_EG and fa_IR have digits of their own, which Windows-1252 lacks.
  for (const char* name : {"fr_FR", "en_US", "de_DE", "C", "ar_EG", "fa_IR"}) {
    for (const bool birthDateChecked : {false, true}) {
      SCOPED_TRACE(std::string(name) + (birthDateChecked ? ", after a birth-date check" : ""));
      QLocale::setDefault(QLocale(QString::fromLatin1(name)));
      const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
      const pid_t run = fork();
      ASSERT_GE(run, 0);
      if (run == 0) {
        if (birthDateChecked) ForceShortDateFormat();
        _exit(SaveLastRunDate().stored ? 0 : 1);
      }
      int status = 0;
      waitpid(run, &status, 0);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      const QDateTime after = QDateTime::currentDateTime().addSecs(1);

      const std::string stored = IniFile(ParameterFilePath()).ReadString("Local", "DateTt", "");
      EXPECT_EQ(stored.find('?'), std::string::npos) << stored;
      const std::optional<QDateTime> readBack = ParseShortDateLongTime(stored, QLocale());
      ASSERT_TRUE(readBack.has_value()) << stored;
      EXPECT_LE(before, *readBack) << stored;
      EXPECT_LE(*readBack, after) << stored;
    }
  }
  QLocale::setDefault(previous);
}

TEST_F(LastRun, RefusedWriteIsToldAndTheDateStillShown) {
  std::filesystem::create_directory(ParameterFilePath());
  const LastRunDate date = SaveLastRunDate();
  EXPECT_FALSE(date.stored);
  EXPECT_EQ(date.error, std::string("Impossible d'écrire dans "_w1252) + ParameterFilePath());
  EXPECT_FALSE(date.shown.empty());
}

TEST_F(LastRun, ADatedRunFindsItsDateStoredAndRunsAlsoWhenTheFileRefuses) {
  EXPECT_EQ(ReadLastRunDate(), std::string("Pas de traitement antérieur"_w1252));
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "refused" : "stored");
    if (refused) {
      std::filesystem::remove(ParameterFilePath());
      std::filesystem::create_directory(ParameterFilePath());
    }
    std::vector<std::string> steps;
    ConversionResult given;
    given.sortProcessed = 7;
    const ConversionResult result = RunDated(
        [&](const LastRunDate& date) {
          EXPECT_EQ(date.stored, !refused);
          steps.push_back("dated");
        },
        [&] {
          const bool dateThere = ParseShortDateLongTime(ReadLastRunDate(), QLocale()).has_value();
          steps.push_back(dateThere ? "run after the date" : "run without a date");
          return given;
        });
    EXPECT_EQ(result.sortProcessed, 7);
    EXPECT_EQ(steps, (std::vector<std::string>{"dated", refused ? "run without a date" : "run after the date"}));
  }
}

}  // namespace
}  // namespace orbal::batch::testing
