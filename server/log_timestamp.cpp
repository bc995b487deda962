#include "log_timestamp.h"

#include <QDateTime>

#include "locale_format.h"

namespace orbal {

std::string LogTimestamp() { return FormatShortDateLongTime(QDateTime::currentDateTime()); }

}  // namespace orbal
