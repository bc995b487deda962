#pragma once
// The record loop: every non-blank line of the sorted work file goes through
// the engine; its result becomes one ANO-HOSP line, and a record with errors
// is entered in the report under its line number.
#include <string>

#include "batch/conversion.h"
#include "batch/prepared_lines.h"
#include "batch/work_file.h"
#include "components/sortsol/sort_sol.h"

namespace orbal::batch {

struct RecordLoopOutcome {
  // Completed, ReadFailed or WriteFailed. After a failure the incomplete
  // ANO-HOSP file has been removed and the report says why.
  ConversionOutcome outcome = ConversionOutcome::Completed;
  std::string failure;  // the report's fatal line (Windows-1252), empty when completed
  bool stoppedAtCtrlZ = false;
};

// Reads sortedPath, writes anoHospPath, appends to the open report and adds
// to counters. view may be null. When `sorted` is given, the sorted file's
// records come from there (the sort's memory, while it writes the file)
// instead of from the file, with the same result.
RecordLoopOutcome ConvertRecords(const std::string& sortedPath, const std::string& anoHospPath, OutputFile& report,
                                 ConversionCounters& counters, ConversionView* view = nullptr,
                                 sortsol::SortedStream* sorted = nullptr);

}  // namespace orbal::batch
