#include "batch/sort_step.h"

#include <filesystem>
#include <system_error>

#include "base/windows1252.h"
#include "batch/report.h"
#include "components/sortsol/sort_sol.h"

namespace orbal::batch {

namespace {
const std::string kBracketLine = "[" + std::string(41, '-') + "]";
}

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
                        std::function<void(sortsol::SortedStream&)> onSorted) {
  report.WriteLine(std::string(62, '-'));
  report.WriteLine("* PRETRAITEMENT DE VID-HOSP : TRI ET SUPPRESSION DE DOUBLONS *");
  report.WriteLine(std::string(62, '-'));
  report.WriteLine();
  report.WriteLine("- DOUBLONS DETECTES");
  report.WriteLine(kBracketLine);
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
  sorter.Execute();

  SortOutcome outcome;
  outcome.processed = sorter.StatsRecordsProcessedLong;
  outcome.filtered = sorter.StatsRecordsFilteredLong;
  outcome.succeeded = sorter.Error == 0;

  report.Append(reportPath);
  if (!outcome.succeeded) {
    // Whatever the component left behind is not a sorted copy of the input.
    std::error_code ignored;
    std::filesystem::remove(sortedPath, ignored);
    // The component's message names paths in the file system's UTF-8.
    const std::string reason =
        sorter.ErrorMsg.empty() ? "erreur " + std::to_string(sorter.Error) : Utf8ToWindows1252(sorter.ErrorMsg);
    outcome.failure = std::string("ERREUR FATALE : le tri du fichier VID-HOSP a échoué ("_w1252) + reason + ") !";
    report.WriteLine(outcome.failure);
    report.WriteLine("=> Traitement interrompu : aucun fichier ANO-HOSP n'a été créé !"_w1252);
  } else if (outcome.filtered == 0) {
    report.WriteLine("=> Aucun doublon détecté"_w1252);
  }
  report.WriteLine(kBracketLine);
  report.WriteLine();

  const std::int64_t p = outcome.processed;
  const std::int64_t f = outcome.filtered;
  const std::int64_t divisor = p != 0 ? p : 1;
  report.WriteLine(std::string(69, '-'));
  report.WriteLine("NOMBRE D'ENREGISTREMENTS LUS      : " + std::to_string(p));
  report.WriteLine("NOMBRE D'ENREGISTREMENTS CORRECTS : " + std::to_string(p - f) + " (" +
                   FormatPercent(p - f, divisor) + "%)");
  report.WriteLine(std::string("NOMBRE DE DOUBLONS SUR N°HOSP     : "_w1252) + std::to_string(f) + " (" +
                   FormatPercent(f, divisor) + "%)");
  report.WriteLine(std::string(69, '-'));
  report.WriteLine();
  return outcome;
}

}  // namespace orbal::batch
