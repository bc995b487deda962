#include "platform/locale_format.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/date_settings.h"
#include "base/windows1252.h"

namespace orbal {
namespace {

std::string ToBytes(const QString& s) { return Utf8ToWindows1252(s.toUtf8().toStdString()); }

const QString kLongTime = QStringLiteral("hh:mm:ss");

// Locales with digits of their own (Arabic-Indic, Persian) would write
// digits that Windows-1252 lacks: they became '?' and the date never read
// back. Stored dates and log prefixes keep the locale's order and
// separators, with ASCII digits.
// Their direction marks, which it lacks too, are left out.
QString WithAsciiDigits(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    if (c.unicode() >= 0x80 && c.isDigit())
      out += QChar(u'0' + c.digitValue());
    else if (c.category() != QChar::Other_Format)
      out += c;
  }
  return out;
}

}  // namespace

std::string FormatOneDecimal(double value, const QLocale& locale) {
  char text[64];
  std::snprintf(text, sizeof text, "%3.1f", value);
  std::string out;
  const std::string point = ToBytes(locale.decimalPoint());
  for (const char* p = text; *p; ++p) {
    if (*p == '.')
      out += point;
    else
      out += *p;
  }
  return out;
}

std::string FormatLongDateTime(const QDateTime& moment, const QLocale& locale) {
  const QDate d = moment.date();
  // Digits stay ASCII whatever the locale: the report is read as plain text.
  const QString text = locale.dayName(d.dayOfWeek(), QLocale::LongFormat) + ' ' + QString::number(d.day()) + ' ' +
                       locale.monthName(d.month(), QLocale::LongFormat) + ' ' +
                       QStringLiteral("%1").arg(d.year(), 4, 10, QLatin1Char('0')) + QStringLiteral(" - ") +
                       moment.time().toString(kLongTime);
  return ToBytes(text);
}

QString ProgramShortDateFormat(const QLocale& locale) {
  if (ShortDateFormatForced()) return QStringLiteral("dd/MM/yyyy");
  return locale.dateFormat(QLocale::ShortFormat);
}

std::string FormatShortDateLongTime(const QDateTime& moment, const QLocale& locale) {
  return ToBytes(WithAsciiDigits(locale.toString(moment.date(), ProgramShortDateFormat(locale)) + ' ' +
                                 moment.time().toString(kLongTime)));
}

namespace {

// A stored run date is recent: a two-digit year below 50 is this century's.
int FullYear(int year, int digits) { return digits == 4 ? year : year + (year < 50 ? 2000 : 1900); }

// 1 to 12 for a month name of the locale or of the C locale (in any case,
// long or short, standalone or not), else 0.
int MonthOfName(const QString& name, const QLocale& locale) {
  const QLocale c = QLocale::c();
  for (int month = 1; month <= 12; ++month) {
    for (const QLocale* l : {&locale, &c}) {
      for (const QString& candidate :
           {l->monthName(month, QLocale::LongFormat), l->monthName(month, QLocale::ShortFormat),
            l->standaloneMonthName(month, QLocale::LongFormat), l->standaloneMonthName(month, QLocale::ShortFormat)}) {
        QString bare = candidate;
        bare.remove(QLatin1Char('.'));
        if (!bare.isEmpty() && bare.compare(name, Qt::CaseInsensitive) == 0) return month;
      }
    }
  }
  return 0;
}

// The order of day, month and year in a date format ("dd.MM.yy": d, M, y),
// and the letters the format holds as literal text (quoted or not).
struct FieldOrder {
  QString fields;
  QString literalLetters;
};

FieldOrder OrderOf(const QString& format) {
  FieldOrder order;
  bool quoted = false;
  for (const QChar c : format) {
    if (c == QLatin1Char('\'')) {
      quoted = !quoted;
    } else if (!quoted && (c == QLatin1Char('d') || c == QLatin1Char('M') || c == QLatin1Char('y'))) {
      if (!order.fields.contains(c)) order.fields += c;
    } else if (c.isLetter()) {
      order.literalLetters += c;
    }
  }
  if (order.fields.size() != 3) order.fields = QStringLiteral("dMy");
  return order;
}

// The lenient reading: three date fields in the order of the short date
// format in force (the locale's, or day-month-year once forced), separated
// by anything that is neither a digit nor a letter, a month as a number or
// a name, a year of two or four digits; then the time "h:m:s".
std::optional<QDateTime> ReadLeniently(const QString& text, const QLocale& locale) {
  static const QRegularExpression kWhole(QStringLiteral("^(.*\\S)\\s+([0-9]{1,2}):([0-9]{1,2}):([0-9]{1,2})$"));
  static const QRegularExpression kToken(QStringLiteral("[0-9]+|\\p{L}+"));
  const QRegularExpressionMatch whole = kWhole.match(text);
  if (!whole.hasMatch()) return std::nullopt;
  const FieldOrder order = OrderOf(ProgramShortDateFormat(locale));

  struct Field {
    int value;
    qsizetype digits;  // 0 for a month name
  };
  std::vector<Field> fields;
  for (auto it = kToken.globalMatch(whole.captured(1)); it.hasNext();) {
    const QString token = it.next().captured();
    if (token.front().isDigit()) {
      if (token.size() > 4) return std::nullopt;
      fields.push_back({token.toInt(), token.size()});
    } else if (const int month = MonthOfName(token, locale); month != 0) {
      fields.push_back({month, 0});
    } else if (!order.literalLetters.contains(token)) {
      return std::nullopt;  // a word that is no part of a date
    }
  }
  if (fields.size() != 3) return std::nullopt;

  // A month given by its name takes the month's place whatever its
  // position; the two numbers fill day and year in the format's order.
  QString places = order.fields;
  const auto named = std::find_if(fields.begin(), fields.end(), [](const Field& f) { return f.digits == 0; });
  if (named != fields.end()) {
    if (std::count_if(fields.begin(), fields.end(), [](const Field& f) { return f.digits == 0; }) != 1)
      return std::nullopt;
    places.remove(QLatin1Char('M'));
    places.insert(named - fields.begin(), QLatin1Char('M'));
  }
  int day = 0, month = 0, year = 0;
  for (qsizetype i = 0; i < 3; ++i) {
    const Field& f = fields[static_cast<std::size_t>(i)];
    if (places[i] == QLatin1Char('d')) {
      if (f.digits == 0 || f.digits > 2) return std::nullopt;
      day = f.value;
    } else if (places[i] == QLatin1Char('M')) {
      if (f.digits > 2) return std::nullopt;
      month = f.value;
    } else {
      if (f.digits != 1 && f.digits != 2 && f.digits != 4) return std::nullopt;
      year = FullYear(f.value, static_cast<int>(f.digits));
    }
  }
  const QDate date(year, month, day);
  const QTime time(whole.captured(2).toInt(), whole.captured(3).toInt(), whole.captured(4).toInt());
  if (!date.isValid() || !time.isValid()) return std::nullopt;
  return QDateTime(date, time);
}

}  // namespace

std::optional<QDateTime> ParseShortDateLongTime(std::string_view text, const QLocale& locale) {
  const QString format = ProgramShortDateFormat(locale);
  const QString s = QString::fromUtf8(Windows1252ToUtf8(text)).trimmed();
  // What a process with the same settings wrote reads exactly, as it always
  // did; the other readings only add texts that used to be refused.
  QDateTime moment = locale.toDateTime(s, format + ' ' + kLongTime);
  if (moment.isValid()) {
    if (!format.contains(QStringLiteral("yyyy")) && moment.date().year() < 1950) moment = moment.addYears(100);
    return moment;
  }
  // The form the program writes once a birth date has been checked, stored
  // by an earlier run that the locale's own order would misread.
  moment = QDateTime::fromString(s, QStringLiteral("dd/MM/yyyy hh:mm:ss"));
  if (moment.isValid()) return moment;
  return ReadLeniently(s, locale);
}

}  // namespace orbal
