#pragma once
// Numbers and dates in the user's regional settings, as the report, the log
// and the parameter file show them. Results are Windows-1252 bytes, ready
// for those files; the locale defaults to the system's (LANG, LC_ALL).
#include <QDateTime>
#include <QLocale>
#include <optional>
#include <string>
#include <string_view>

namespace orbal {

// "%3.1f" (at least three characters, one decimal) with the locale's
// decimal separator: 12.5 -> "12,5" in French, 0 -> "0.0" in English.
std::string FormatOneDecimal(double value, const QLocale& locale = QLocale::system());

// "dddd d mmmm yyyy - hh:mm:ss", names in the locale's language:
// "mardi 5 septembre 2006 - 14:03:07" in French.
std::string FormatLongDateTime(const QDateTime& moment, const QLocale& locale = QLocale::system());

// The program-wide short date format in Qt's notation: "dd/MM/yyyy" once a
// birth-date check has forced it, else the locale's short date format.
QString ProgramShortDateFormat(const QLocale& locale = QLocale::system());

// The program-wide short date, a blank and the long time "hh:mm:ss": the
// prefix of log lines and the stored date of the last run.
std::string FormatShortDateLongTime(const QDateTime& moment, const QLocale& locale = QLocale::system());

// Reads back a text written by FormatShortDateLongTime, in this process or
// an earlier one, under any locale: first the exact form of the format in
// force, then the program's own "dd/MM/yyyy hh:mm:ss", then leniently:
// day, month and year in the order of that format, any separators, the month
// as a number or a name, a two- or four-digit year (two digits: 1950 to
// 2049). nullopt when it does not convert (no date, an impossible one).
std::optional<QDateTime> ParseShortDateLongTime(std::string_view text, const QLocale& locale = QLocale::system());

}  // namespace orbal
