#include "batch/sort_step.h"

#include <filesystem>
#include <system_error>

#include "base/windows1252.h"
#include "batch/report.h"
#include "batch/sort_failure.h"
#include "components/sortsol/sort_sol.h"

namespace orbal::batch {

std::string SortProfile() {
  // The component takes 0-based offsets.
  const std::size_t keyOffset = kStayNumberPosition - 1;
  return "FORCECREATEOUTPUT(TRUE)\r\n"
         "FILETYPE(DELIMITED,\"0x00\",\"0x0D,0x0A\")\r\n"
         "KEY(String,ASC,0," +
         std::to_string(keyOffset) +
         ",0)\r\n"
         "FILTER(DUPLICATES,KEYS)\r\n";
}

SortOutcome SortVidHosp(const std::string& vidHospPath, const std::string& sortedPath, const std::string& reportPath,
                        OutputFile& report, std::size_t memoryBudget, const std::string& profile,
                        std::function<void(sortsol::SortedStream&)> onSorted,
                        std::function<void(const char* stage)> onStage) {
  WriteSortBlockHead(report);
  // The component appends its log to the same file: ours must be on disk and
  // closed first, or the two would interleave.
  report.Close();

  sortsol::TSortSol sorter;
  sorter.Override = true;
  sorter.InputFile = vidHospPath;
  sorter.OutputFile = sortedPath;
  sorter.Logfile = reportPath;
  sorter.AppendLog = true;
  sorter.Profile = profile;
  sorter.DeleteInput = false;
  sorter.MemoryBudget = memoryBudget;
  // The sorted file is a work file that every run rebuilds from the input,
  // and the report is reopened and written on without syncing anyway: after
  // a crash of the machine the run is done again, so waiting for the disk
  // would buy nothing. The sorted file still replaces the old one only once
  // complete.
  sorter.SyncOutput = false;
  sorter.OnSorted = std::move(onSorted);
  sorter.OnStage = std::move(onStage);
  // Older tools end a text file with a Ctrl-Z. Kept as a record, it would
  // sort first (its key is empty) and stop the record loop there.
  sorter.StopAtCtrlZ = true;
  sorter.Execute();

  SortOutcome outcome;
  outcome.processed = sorter.StatsRecordsProcessedLong;
  outcome.filtered = sorter.StatsRecordsFilteredLong;
  outcome.succeeded = sorter.Error == 0;
  outcome.stoppedAtCtrlZ = sorter.StatsLeftAfterCtrlZ;

  report.Append(reportPath);
  if (!outcome.succeeded) {
    // Whatever the component left behind is not a sorted copy of the input.
    std::error_code ignored;
    std::filesystem::remove(sortedPath, ignored);
    outcome.failure = SortFailureLine(SortFailureReason(sorter.Error, sorter.ErrorMsg));
  }
  WriteSortBlockTail(report, {outcome.processed, outcome.filtered, outcome.failure, outcome.stoppedAtCtrlZ});
  return outcome;
}

}  // namespace orbal::batch
