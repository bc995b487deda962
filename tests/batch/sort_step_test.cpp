/*
 * Checks the sort step of the batch. It covers the profile text sent to the sort component and the
 * report tail for an empty input. It also checks how the component's error codes and English
 * messages become French reasons, and that a real failed sort puts only French text into the
 * outcome and the report.
 */
#include "batch/sort_step.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/windows1252.h"
#include "batch/sort_failure.h"
#include "components/sortsol/sort_sol.h"
#include "tests/batch/batch_test_support.h"

namespace orbal::batch::testing {
namespace {

TEST(SortProfileText, IsTheFourLinesWithTheStayNumberOffset) {
  // Compared byte for byte, CRLF ends included, so any change to the profile given to the sort
  // component shows up here.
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
  // An empty input must still succeed and give an empty sorted file. With zero records read, each
  // percentage prints as 0,0% instead of failing on a zero divisor.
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
  // Guards the substr below, which would throw if the report were shorter than the expected tail.
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

// The component's English message becomes French, with its path and the
// system's reason; the component's codes without a file have their own text.
TEST(SortFailureReason, SaysInFrenchWhatFailedOnWhichFileAndWhy) {
  // Builds the component's message shape: what failed, the quoted path, then the C library's text
  // for the errno.
  const auto english = [](const char* what, int number) {
    return std::string(what) + " \"/données/vidhosp.txt\": " + std::strerror(number);
  };
  const struct {
    std::int32_t error;
    std::string message;
    std::string_view french;
  } cases[] = {
      {sortsol::kSortBadInput, english("cannot open input file", EACCES),
       "lecture impossible du fichier VID-HOSP /données/vidhosp.txt : accès refusé"_w1252},
      {sortsol::kSortBadInput, english("cannot read input file", EISDIR),
       "lecture impossible du fichier VID-HOSP /données/vidhosp.txt : le chemin désigne un dossier"_w1252},
      {sortsol::kSortOutputFailed, english("cannot write output file", ENOSPC),
       "écriture impossible du fichier trié /données/vidhosp.txt : disque plein"_w1252},
      {sortsol::kSortOutputFailed, english("cannot create temporary file beside", ENOENT),
       "création impossible d'un fichier temporaire du tri à côté de /données/vidhosp.txt : fichier ou dossier "
       "introuvable"_w1252},
      {sortsol::kSortLogFailed, english("cannot write log file", EROFS),
       "écriture impossible du rapport /données/vidhosp.txt : support en lecture seule"_w1252},
      {sortsol::kSortBadProfile, "unknown command FILTER(DUPLICATES,RECORDS)",
       "profil de tri refusé par le composant de tri"_w1252},
      {sortsol::kSortNoMemory, "not enough memory to sort \"x\"",
       "mémoire insuffisante pour trier le fichier VID-HOSP"_w1252},
  };
  // The result depends on both the code and the message: the same code gives a read or open
  // wording, or an output or temporary-file wording, and the errno text becomes its French reason.
  for (const auto& c : cases) EXPECT_EQ(SortFailureReason(c.error, c.message), c.french) << c.message;
}

// From the component itself: no English reaches the report.
TEST_F(SortStep, AFailedSortIsReportedInFrench) {
  WriteBytes(Dir() + "vidhosp.txt", "1\r\n");
  OutputFile report;
  ASSERT_TRUE(report.Create(Dir() + "report.txt"));
  // The directory "absent" is never created, so the component cannot create its output and fails
  // with ENOENT.
  const SortOutcome outcome =
      SortVidHosp(Dir() + "vidhosp.txt", Dir() + "absent/sorted.srt", Dir() + "report.txt", report);
  ASSERT_TRUE(report.Close());
  EXPECT_FALSE(outcome.succeeded);
  // rfind from position 0 returning 0 checks that the failure starts with this French prefix.
  EXPECT_EQ(outcome.failure.rfind("ERREUR FATALE : le tri du fichier VID-HOSP a échoué ("_w1252, 0), 0u)
      << outcome.failure;
  EXPECT_NE(outcome.failure.find(" : fichier ou dossier introuvable) !"), std::string::npos) << outcome.failure;
  // No "cannot" may remain, which shows the English message was replaced and not appended.
  EXPECT_EQ(outcome.failure.find("cannot"), std::string::npos) << outcome.failure;
  EXPECT_NE(ReadBytes(Dir() + "report.txt").find(outcome.failure), std::string::npos);
}

}  // namespace
}  // namespace orbal::batch::testing
