#pragma once
// The first and last blocks of the processing report, and the number and
// date forms that every block of it uses.
#include <QLocale>

#include <cstdint>
#include <string>
#include <string_view>

#include "batch/conversion.h"
#include "batch/work_file.h"

namespace orbal::batch {

// x / y * 100 written like "%3.1f" with the locale's decimal separator. The
// user's locale is QLocale(): the system's, unless a test chose another.
std::string FormatPercent(std::int64_t x, std::int64_t y, const QLocale& locale = QLocale());

// Windows-1252 form of a file-system path (UTF-8 on this platform), for the
// report and the messages.
std::string PathForDisplay(std::string_view path);

// French reason for a failed file operation (errno), for the report.
std::string FailureReason(int errorNumber);

// The header block; the input path as the user gave it, possibly empty.
void WriteReportHeader(OutputFile& report, std::string_view vidHospPath);

// The summary block; it changes no counter.
void WriteReportSummary(OutputFile& report, const ConversionCounters& counters);

}  // namespace orbal::batch
