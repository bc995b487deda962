#include <QDateTime>
#include <QLocale>
#include <QString>

#include "batch/conversion.h"
#include "platform/locale_format.h"
#include "platform/profile_file.h"

namespace orbal::batch {

LastRunDate SaveLastRunDate() {
  // One instant for both forms: what is stored and what is shown agree.
  const QDateTime now = QDateTime::currentDateTime();
  LastRunDate result;
  IniFile file(ParameterFilePath());
  // QLocale() is the system's in the programs; tests may choose another.
  result.stored = file.WriteString("Local", "DateTt", FormatShortDateLongTime(now, QLocale()), &result.error);
  result.shown = FormatLongDateTime(now, QLocale());
  return result;
}

}  // namespace orbal::batch
