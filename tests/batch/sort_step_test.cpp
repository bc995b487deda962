#include "batch/sort_step.h"

#include <gtest/gtest.h>

#include "base/windows1252.h"
#include "tests/batch/batch_test_support.h"

namespace orbal::batch::testing {
namespace {

TEST(SortProfileText, IsTheFourLinesWithTheStayNumberOffset) {
  EXPECT_EQ(SortProfile(),
            "FORCECREATEOUTPUT(TRUE)\r\n"
            "FILETYPE(DELIMITED,\"0x00\",\"0x0D,0x0A\")\r\n"
            "KEY(String,ASC,0,22,0)\r\n"
            "FILTER(DUPLICATES,KEYS)\r\n");
}

class SortStep : public ProgramDirectoryTest {};

TEST_F(SortStep, EmptyInputCountsZeroOverOne) {
  WriteBytes(Dir() + "empty.txt", "");
  OutputFile report;
  ASSERT_TRUE(report.Create(Dir() + "report.txt"));
  const SortOutcome outcome = SortVidHosp(Dir() + "empty.txt", Dir() + "sorted.srt", Dir() + "report.txt", report);
  ASSERT_TRUE(report.Close());

  EXPECT_TRUE(outcome.succeeded);
  EXPECT_EQ(outcome.processed, 0);
  EXPECT_EQ(outcome.filtered, 0);
  EXPECT_EQ(ReadBytes(Dir() + "sorted.srt"), "");
  const std::string text = ReadBytes(Dir() + "report.txt");
  const std::string tail = Utf8ToWindows1252(
      "- DOUBLONS DETECTES\r\n"
      "[-----------------------------------------]\r\n"
      "=> Aucun doublon détecté\r\n"
      "[-----------------------------------------]\r\n"
      "\r\n" +
      std::string(69, '-') +
      "\r\n"
      "NOMBRE D'ENREGISTREMENTS LUS      : 0\r\n"
      "NOMBRE D'ENREGISTREMENTS CORRECTS : 0 (0,0%)\r\n"
      "NOMBRE DE DOUBLONS SUR N°HOSP     : 0 (0,0%)\r\n" +
      std::string(69, '-') + "\r\n\r\n");
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

}  // namespace
}  // namespace orbal::batch::testing
