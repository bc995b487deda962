/*
 * Formats the current local date and time as the log-line prefix.
 */
#include "server/log_timestamp.h"

#include <QDateTime>

#include "platform/locale_format.h"

namespace orbal {

std::string LogTimestamp() { return FormatShortDateLongTime(QDateTime::currentDateTime()); }

}  // namespace orbal
