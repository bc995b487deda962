#include "platform/locale_format.h"

#include <gtest/gtest.h>

#include "base/date_settings.h"
#include "base/windows1252.h"

namespace {

const QLocale kFrench(QLocale::French, QLocale::France);
const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);

QDateTime At(int y, int mo, int d, int h, int mi, int s) { return QDateTime(QDate(y, mo, d), QTime(h, mi, s)); }

struct DecimalCase {
  double value;
  bool french;
  const char* expected;
};

class FormatOneDecimalTest : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(FormatOneDecimalTest, UsesTheLocaleDecimalSeparator) {
  EXPECT_EQ(orbal::FormatOneDecimal(GetParam().value, GetParam().french ? kFrench : kEnglish), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Values, FormatOneDecimalTest,
                         ::testing::Values(DecimalCase{0.0, true, "0,0"}, DecimalCase{0.0, false, "0.0"},
                                           DecimalCase{100.0, true, "100,0"}, DecimalCase{99.96, true, "100,0"},
                                           DecimalCase{12.34, true, "12,3"}, DecimalCase{66.666, false, "66.7"}));

TEST(FormatLongDateTimeTest, NamesDayAndMonthInTheLocaleLanguage) {
  EXPECT_EQ(orbal::FormatLongDateTime(At(2006, 9, 5, 14, 3, 7), kFrench), "mardi 5 septembre 2006 - 14:03:07");
  EXPECT_EQ(orbal::FormatLongDateTime(At(2026, 12, 12, 9, 0, 0), kFrench),
            std::string(orbal::operator""_w1252<"samedi 12 décembre 2026 - 09:00:00">()));
  EXPECT_EQ(orbal::FormatLongDateTime(At(2006, 9, 5, 14, 3, 7), kEnglish), "Tuesday 5 September 2006 - 14:03:07");
}

// The forced format is process-wide and permanent; CTest runs each test in
// its own process, and the forced case comes last for a run of the whole file.
TEST(ShortDateLongTimeTest, SystemFormatUntilForcedAndReadsBack) {
  if (orbal::ShortDateFormatForced()) GTEST_SKIP() << "the short date format was forced earlier in this process";
  const QDateTime moment = At(2006, 9, 5, 14, 3, 7);
  EXPECT_EQ(orbal::FormatShortDateLongTime(moment, kFrench), "05/09/2006 14:03:07");
  const std::string english = orbal::FormatShortDateLongTime(moment, kEnglish);
  EXPECT_EQ(english, "9/5/06 14:03:07");
  EXPECT_EQ(orbal::ParseShortDateLongTime(english, kEnglish), moment) << "a two-digit year is this century's";
  EXPECT_EQ(orbal::ParseShortDateLongTime("05/09/2006 14:03:07", kFrench), moment);
  EXPECT_EQ(orbal::ParseShortDateLongTime(orbal::operator""_w1252<"Pas de traitement antérieur">(), kFrench),
            std::nullopt);
}

TEST(ShortDateLongTimeTest, ForcedFormatIsDayMonthYearInEveryLocale) {
  orbal::ForceShortDateFormat();
  const QDateTime moment = At(2006, 9, 5, 14, 3, 7);
  EXPECT_EQ(orbal::FormatShortDateLongTime(moment, kEnglish), "05/09/2006 14:03:07");
  EXPECT_EQ(orbal::ParseShortDateLongTime("05/09/2006 14:03:07", kEnglish), moment);
  EXPECT_EQ(orbal::ParseShortDateLongTime("9/5/06 14:03:07", kEnglish), std::nullopt);
}

}  // namespace
