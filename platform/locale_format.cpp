#include "platform/locale_format.h"

#include <cstdio>

#include "base/date_settings.h"
#include "base/windows1252.h"

namespace orbal {
namespace {

std::string ToBytes(const QString& s) { return Utf8ToWindows1252(s.toUtf8().toStdString()); }

const QString kLongTime = QStringLiteral("hh:mm:ss");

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
  return ToBytes(locale.toString(moment.date(), ProgramShortDateFormat(locale)) + ' ' +
                 moment.time().toString(kLongTime));
}

std::optional<QDateTime> ParseShortDateLongTime(std::string_view text, const QLocale& locale) {
  const QString format = ProgramShortDateFormat(locale);
  const QString s = QString::fromUtf8(Windows1252ToUtf8(text));
  QDateTime moment = locale.toDateTime(s, format + ' ' + kLongTime);
  if (!moment.isValid()) return std::nullopt;
  // A two-digit year reads as 19yy; a stored run date is recent, so years
  // that would lie before 1950 belong to this century.
  if (!format.contains(QStringLiteral("yyyy")) && moment.date().year() < 1950) moment = moment.addYears(100);
  return moment;
}

}  // namespace orbal
