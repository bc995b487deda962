/*
 * Checks the report text for percentages, the counts summary and the header, all as Windows-1252
 * bytes with CRLF line ends. FormatPercent is tested alone, with an explicit locale. The summary
 * and header blocks are written through a real OutputFile and read back from disk. The summary
 * follows QLocale's default locale, which TearDown resets to French so later tests find comma
 * separators.
 */
#include "batch/report.h"

#include <gtest/gtest.h>

#include <QLocale>

#include "base/windows1252.h"
#include "orbal_version.h"
#include "tests/batch/batch_test_support.h"

namespace orbal::batch::testing {
namespace {

// One row of the table: x over y as a percentage, in French or C locale, and the exact text
// expected.
struct PercentCase {
  std::int64_t x, y;
  bool french;
  const char* expected;
};

// Lets gtest name a failing row as "2/3 -> 66.7" instead of dumping raw bytes.
void PrintTo(const PercentCase& c, std::ostream* os) { *os << c.x << "/" << c.y << " -> " << c.expected; }

class Percent : public ::testing::TestWithParam<PercentCase> {};

TEST_P(Percent, IsOneDecimalWithTheLocaleSeparator) {
  const PercentCase& c = GetParam();
  const QLocale locale = c.french ? QLocale(QLocale::French, QLocale::France) : QLocale::c();
  EXPECT_EQ(FormatPercent(c.x, c.y, locale), c.expected);
}

// Each row is x*100/y to one decimal, e.g. 2/3 gives 66.666… printed as 66.7, and 1/3000 gives
// 0.033… printed as 0.0.
INSTANTIATE_TEST_SUITE_P(Table, Percent,
                         ::testing::Values(PercentCase{0, 1, false, "0.0"}, PercentCase{1, 10, true, "10,0"},
                                           PercentCase{2, 3, false, "66.7"}, PercentCase{1, 3, true, "33,3"},
                                           PercentCase{7, 7, true, "100,0"},
                                           // Halves round as printf rounds the binary value.
                                           PercentCase{1, 16, false, "6.2"}, PercentCase{3, 16, false, "18.8"},
                                           PercentCase{1, 1000, false, "0.1"}, PercentCase{1, 3000, false, "0.0"}));

class ReportBlocks : public ProgramDirectoryTest {
 protected:
  // Takes any block writer as a plain function pointer, writes it alone into a fresh report.txt
  // and returns the bytes on disk.
  std::string Write(void (*write)(OutputFile&, const ConversionCounters&), const ConversionCounters& counters) {
    OutputFile out;
    EXPECT_TRUE(out.Create(Dir() + "report.txt"));
    write(out, counters);
    EXPECT_TRUE(out.Close());
    return ReadBytes(Dir() + "report.txt");
  }
  void TearDown() override {
    // Tests here change the default locale, and tests that set none expect French commas, so the
    // default is reset after each one.
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    ProgramDirectoryTest::TearDown();
  }
};

TEST_F(ReportBlocks, SummaryCountsAndPercentagesFollowTheLocale) {
  ConversionCounters counters;
  counters.RecordsRead = 10;
  counters.RecordsIgnored = 1;
  counters.RecordsInError = 3;
  const struct {
    QLocale locale;
    const char* lines;
  } cases[] = {
      {QLocale(QLocale::French, QLocale::France),
       "NOMBRE D'ENREGISTREMENTS LUS      : 10\r\n"
       "NOMBRE D'ENREGISTREMENTS IGNORES  : 1 (10,0%)\r\n"
       "NOMBRE D'ENREGISTREMENTS CORRECTS : 6 (60,0%)\r\n"
       "NOMBRE D'ENREGISTREMENTS ERRONES  : 3 (30,0%)\r\n"},
      {QLocale::c(),
       "NOMBRE D'ENREGISTREMENTS LUS      : 10\r\n"
       "NOMBRE D'ENREGISTREMENTS IGNORES  : 1 (10.0%)\r\n"
       "NOMBRE D'ENREGISTREMENTS CORRECTS : 6 (60.0%)\r\n"
       "NOMBRE D'ENREGISTREMENTS ERRONES  : 3 (30.0%)\r\n"},
  };
  for (const auto& c : cases) {
    QLocale::setDefault(c.locale);
    const std::string summary = Write(WriteReportSummary, counters);
    // The first 71 bytes, the length of a 69-character line plus CRLF, are skipped. The corrects
    // count is read minus ignored minus in error, 10-1-3=6, and each percentage is over the 10
    // read.
    EXPECT_EQ(summary.substr(71, std::string(c.lines).size()), c.lines) << c.locale.name().toStdString();
  }
}

// One record with both a bad birth date and a bad sex: it counts once in
// the records in error and once in each field.
TEST_F(ReportBlocks, RecordWithTwoBadFieldsCountsInEachField) {
  ConversionCounters counters;
  counters.RecordsRead = 2;
  counters.RecordsInError = 1;
  // Each field percentage is over the 1 record in error (100,0%) and over the 2 read (50,0%). A
  // field with no errors, such as the social security number, still gets its line at 0.
  counters.Errors.BirthDate[3] = 1;
  counters.Errors.Sex[0] = 1;
  const std::string summary = Write(WriteReportSummary, counters);
  for (const char* line : {"\r\n   - DATE DE NAISSANCE       : 1 (100,0% des erronés soit 50,0% du total)\r\n",
                           "\r\n   - SEXE                    : 1 (100,0% des erronés soit 50,0% du total)\r\n",
                           "         tant que date au format jj/mm/aaaa)]\r\n"
                           "        1 (100,0% des erronés soit 50,0% du total)\r\n",
                           "   - N° SECURITE SOCIALE     : 0 (0,0% des erronés soit 0,0% du total)\r\n"})
    EXPECT_NE(summary.find(Utf8ToWindows1252(line)), std::string::npos) << line;
}

TEST_F(ReportBlocks, HeaderNamesTheVersionAndTheInputAsGiven) {
  OutputFile out;
  ASSERT_TRUE(out.Create(Dir() + "report.txt"));
  WriteReportHeader(out, "/données/séjours 2024.txt");
  ASSERT_TRUE(out.Close());
  const std::string header = ReadBytes(Dir() + "report.txt");
  const std::string version = "VERSION : ORBAL " + std::to_string(ORBAL_VERSION_MAJOR) + "." +
                              std::to_string(ORBAL_VERSION_MINOR) + "." + std::to_string(ORBAL_VERSION_RELEASE) + "." +
                              std::to_string(ORBAL_VERSION_BUILD) + "\r\n";
  // The version line must follow a blank line and be followed at once by the processing date
  // label.
  EXPECT_NE(header.find("\r\n\r\n" + version + "DATE DE TRAITEMENT : "), std::string::npos) << header;
  // The path is UTF-8 on the file system and Windows-1252 in the report.
  const std::string pathLine = Utf8ToWindows1252("\r\nFICHIER VID-HOSP : /données/séjours 2024.txt\r\n");
  // With UTF-8 the two accented letters would take 50 bytes. In Windows-1252, 21 bytes of label,
  // 25 of path and CRLF give 48.
  ASSERT_EQ(pathLine.size(), 48u);  // single bytes for the accented letters
  EXPECT_NE(header.find(pathLine + std::string(69, '-') + "\r\n"), std::string::npos);
}

}  // namespace
}  // namespace orbal::batch::testing
