#pragma once
// Every line of the processing report, one function per block, and the
// number and path forms that the blocks use. The run's steps decide what
// happened; the words are all here.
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

// The fatal lines, also shown in the error box: a file that could not be
// written or read, a sort that failed (reason in Windows-1252).
std::string WriteFailureLine(std::string_view path, int errorNumber);
std::string ReadFailureLine(std::string_view path, int errorNumber);
std::string SortFailureLine(std::string_view reason);
// The library refused to derive the linkage number of the record on this
// line of the sorted file (its key is not loaded).
std::string LinkageRefusedLine(std::int64_t lineNumber);

// The sort block opens with its title and the frame in which the sort
// component logs the repeated stay numbers; it ends, after that log, with
// the failure or "no repeat" line, the counts and the Ctrl-Z warning.
void WriteSortBlockHead(OutputFile& report);
struct SortBlockEnd {
  std::int64_t processed = 0;
  std::int64_t filtered = 0;
  std::string failure;  // empty when the sort succeeded
  bool stoppedAtCtrlZ = false;
};
void WriteSortBlockTail(OutputFile& report, const SortBlockEnd& sort);

// The block of record checks: its heading, then an entry per record in
// error. A record's copy stops after a few kilobytes, marked as cut;
// lineLength is the record's whole length. scratch is reused from call to
// call, so that a long run of errors allocates nothing.
void WriteRecordChecksHead(OutputFile& report, std::string_view sortedPath);
void WriteRecordEntry(OutputFile& report, std::int64_t lineNumber, std::string_view record, std::uint64_t lineLength,
                      std::string_view errorText, std::string& scratch);
// The sorted file itself held a Ctrl-Z after lineNumber lines.
void WriteSortedCtrlZWarning(OutputFile& report, std::int64_t lineNumber);

// A run that stopped: its fatal line and what became of the ANO-HOSP file.
void WriteRunInterrupted(OutputFile& report, std::string_view failure);
void WriteInputMissing(OutputFile& report);

// The summary block; it changes no counter.
void WriteReportSummary(OutputFile& report, const ConversionCounters& counters);

}  // namespace orbal::batch
