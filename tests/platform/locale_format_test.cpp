#include "platform/locale_format.h"

#include <gtest/gtest.h>

#include <ostream>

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

// The forced format is process-wide and permanent in the program; each case
// starts from the system's format, whatever ran before it in this process.
TEST(ShortDateLongTimeTest, SystemFormatUntilForcedAndReadsBack) {
  orbal::ResetShortDateFormatForTesting();
  const QDateTime moment = At(2006, 9, 5, 14, 3, 7);
  EXPECT_EQ(orbal::FormatShortDateLongTime(moment, kFrench), "05/09/2006 14:03:07");
  const std::string english = orbal::FormatShortDateLongTime(moment, kEnglish);
  EXPECT_EQ(english, "9/5/06 14:03:07");
  EXPECT_EQ(orbal::ParseShortDateLongTime(english, kEnglish), moment) << "a two-digit year is this century's";
  EXPECT_EQ(orbal::ParseShortDateLongTime("05/09/2006 14:03:07", kFrench), moment);
  EXPECT_EQ(orbal::ParseShortDateLongTime(orbal::operator""_w1252<"Pas de traitement antérieur">(), kFrench),
            std::nullopt);
}

// The log prefix and the stored date under locales with digits of their
// own: ASCII digits in the locale's order, which read back.
TEST(ShortDateLongTimeTest, LocaleDigitsAreWrittenAsAscii) {
  orbal::ResetShortDateFormatForTesting();
  const QDateTime moment = At(2006, 9, 5, 14, 3, 7);
  for (const char* name : {"ar_EG", "fa_IR"}) {
    const QLocale locale(QString::fromLatin1(name));
    const std::string text = orbal::FormatShortDateLongTime(moment, locale);
    EXPECT_EQ(text.find('?'), std::string::npos) << name << ": " << text;
    EXPECT_NE(text.find("2006"), std::string::npos) << name << ": " << text;
    EXPECT_NE(text.find("14:03:07"), std::string::npos) << name << ": " << text;
    EXPECT_EQ(orbal::ParseShortDateLongTime(text, locale), moment) << name << ": " << text;
  }
}

const QLocale kGerman(QLocale::German, QLocale::Germany);

struct ReadingCase {
  const char* locale;
  const char* text;
  QDate expected;  // null: refused
};

void PrintTo(const ReadingCase& c, std::ostream* out) { *out << c.locale << " \"" << c.text << '"'; }

class LenientReadingTest : public ::testing::TestWithParam<ReadingCase> {};

// Dates stored by any earlier run read back at start-up, before anything
// has forced the format: the program's own form in every locale, the
// locale's fields in their order with any separator and either year width.
TEST_P(LenientReadingTest, ReadsStoredDatesOfEarlierRuns) {
  orbal::ResetShortDateFormatForTesting();
  const ReadingCase& c = GetParam();
  const std::optional<QDateTime> moment = orbal::ParseShortDateLongTime(c.text, QLocale(QString::fromLatin1(c.locale)));
  if (c.expected.isNull()) {
    EXPECT_EQ(moment, std::nullopt);
  } else {
    EXPECT_EQ(moment, QDateTime(c.expected, QTime(14, 3, 7)));
  }
}

const QDate kSeptember5(2006, 9, 5);

INSTANTIATE_TEST_SUITE_P(
    Locales, LenientReadingTest,
    ::testing::Values(
        // The form a run writes once a birth date was checked.
        ReadingCase{"fr_FR", "05/09/2006 14:03:07", kSeptember5},
        ReadingCase{"en_US", "05/09/2006 14:03:07", kSeptember5},
        ReadingCase{"de_DE", "05/09/2006 14:03:07", kSeptember5}, ReadingCase{"C", "05/09/2006 14:03:07", kSeptember5},
        // Each locale's own order, other separators and year widths.
        ReadingCase{"fr_FR", "5-9-06 14:03:07", kSeptember5}, ReadingCase{"fr_FR", "05.09.2006 14:03:07", kSeptember5},
        ReadingCase{"en_US", "9/5/06 14:03:07", kSeptember5}, ReadingCase{"en_US", "9-5-2006 14:03:07", kSeptember5},
        ReadingCase{"de_DE", "05.09.06 14:03:07", kSeptember5}, ReadingCase{"de_DE", "5.9.2006 14:03:07", kSeptember5},
        ReadingCase{"C", "5 Sep 2006 14:03:07", kSeptember5}, ReadingCase{"C", "5-sep-06 14:03:07", kSeptember5},
        ReadingCase{"C", "5 9 2006 14:03:07", kSeptember5}, ReadingCase{"fr_FR", "5 sept. 2006 14:03:07", kSeptember5},
        ReadingCase{"de_DE", "31.12.49 14:03:07", QDate(2049, 12, 31)},
        ReadingCase{"de_DE", "01.01.50 14:03:07", QDate(1950, 1, 1)},
        // No date, an impossible one, a field too many or too few.
        ReadingCase{"fr_FR", "31/02/2006 14:03:07", QDate()}, ReadingCase{"en_US", "13/13/2006 14:03:07", QDate()},
        ReadingCase{"de_DE", "05.09.206 14:03:07", QDate()}, ReadingCase{"de_DE", "05.09 14:03:07", QDate()},
        ReadingCase{"de_DE", "05.09.2006.1 14:03:07", QDate()}, ReadingCase{"C", "5 hier 2006 14:03:07", QDate()},
        ReadingCase{"fr_FR", "05/09/2006", QDate()}, ReadingCase{"fr_FR", "05/09/2006 25:03:07", QDate()},
        ReadingCase{"fr_FR", "Pas de traitement", QDate()}));

TEST(ShortDateLongTimeTest, ForcedFormatIsDayMonthYearInEveryLocale) {
  orbal::ForceShortDateFormat();
  const QDateTime moment = At(2006, 9, 5, 14, 3, 7);
  EXPECT_EQ(orbal::FormatShortDateLongTime(moment, kEnglish), "05/09/2006 14:03:07");
  EXPECT_EQ(orbal::ParseShortDateLongTime("05/09/2006 14:03:07", kEnglish), moment);
  // Other texts are read in the forced order too.
  EXPECT_EQ(orbal::ParseShortDateLongTime("9/5/06 14:03:07", kEnglish), At(2006, 5, 9, 14, 3, 7));
}

}  // namespace
