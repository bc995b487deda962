#include "batch/last_run_date.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <string_view>

#include "base/windows1252.h"
#include "platform/locale_format.h"
#include "platform/profile_file.h"

namespace orbal::batch {

namespace {

constexpr std::string_view kSection = "Local";
constexpr std::string_view kKey = "DateTt";

}  // namespace

LastRunDate SaveLastRunDate() {
  // One instant for both forms: what is stored and what is shown agree.
  const QDateTime now = QDateTime::currentDateTime();
  LastRunDate result;
  IniFile file(ParameterFilePath());
  // QLocale() is the system's in the programs; tests may choose another.
  result.stored = file.WriteString(kSection, kKey, FormatShortDateLongTime(now, QLocale()), &result.error);
  result.shown = FormatLongDateTime(now, QLocale());
  return result;
}

std::string ReadLastRunDate() {
  return IniFile(ParameterFilePath()).ReadString(kSection, kKey, "Pas de traitement antérieur"_w1252);
}

ConversionResult RunDated(const std::function<void(const LastRunDate&)>& dated,
                          const std::function<ConversionResult()>& run) {
  dated(SaveLastRunDate());
  return run();
}

}  // namespace orbal::batch
