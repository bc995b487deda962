#pragma once
// The local conversion of a VID-HOSP file: work files under tmp/ beside the
// program, the report, the sort step, the record loop, and the outcome that
// tells a caller whether the ANO-HOSP file can be trusted.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/windows1252.h"
#include "engine/anonym.h"

namespace orbal::batch {

// The counters of one run, all zero at its start (also when the input is
// missing). 32-bit signed, as the report has always printed them.
struct ConversionCounters {
  std::int32_t RecordsRead = 0;     // lines of the sorted work file, blank ones included
  std::int32_t RecordsIgnored = 0;  // blank lines
  std::int32_t RecordsInError = 0;  // records with a non-empty error text
  ErrorCounts Errors;
};

// How a run ended. Only Completed means that the ANO-HOSP work file holds a
// result for every record of the input.
enum class ConversionOutcome {
  Completed,
  InputMissing,  // no file at the given path: report with zero counts
  SortFailed,    // the sort component refused or failed: no ANO-HOSP file
  ReadFailed,    // the sorted work file could not be read to its end
  WriteFailed,   // a work file (report or ANO-HOSP) could not be written
  // The library refused a linkage number: no ANO-HOSP file, since a record
  // without its number would pass for a converted one.
  LinkageRefused,
  // Another conversion (this program or the other one, any user) holds the
  // work folder: nothing was touched, the message went to view.ShowError.
  AlreadyRunning,
};

// What a conversion refused for that reason shows (Windows-1252).
inline constexpr std::string_view kConversionInProgress =
    "ERREUR : une conversion est déjà en cours… Attendre qu'elle se termine, puis recommencer."_w1252;

// What the run tells the person in front of it. The desktop window shows
// message boxes and the hourglass, orbal-cli writes to the terminal, tests
// record the calls. Texts are Windows-1252 bytes.
class ConversionView {
 public:
  enum class Stage { Sorting, Converting };

  virtual ~ConversionView() = default;
  virtual void SetBusy(bool busy) = 0;
  // During Converting, done and total are bytes of the sorted work file
  // (total may be an upper bound until the last call, while the sort still
  // writes the file); the sort gives no intermediate figures (done = 0,
  // total = 0).
  virtual void Progress(Stage stage, long long done, long long total) = 0;
  virtual void ShowError(const std::string& text) = 0;
  // The run is over and its report is ready to be shown.
  virtual void OpenReport(const std::string& path) = 0;
};

// Work paths, from ProgramDirectory() (file-system bytes).
std::string WorkDirectory();    // ".../tmp/"
std::string ReportPath();       // ".../tmp/loganohosp.txt"
std::string SortedPath();       // ".../tmp/vidhosp.srt"
std::string AnoHospPath();      // ".../tmp/anohosp.txt"
std::string SortScratchPath();  // ".../tmp/vidhosp.tmp"

struct ConversionSettings {
  // Bytes of records the sort keeps in memory before it writes sorted runs.
  std::size_t sortMemoryBudget = std::size_t{128} << 20;
  // The sort component's command text; SortProfile() unless replaced.
  std::optional<std::string> sortProfile;
  // The record loop takes the sorted records from the sort's memory while
  // the sort writes the sorted file, rather than reading the file back once
  // written. Both give the same bytes; the second is the plain path.
  bool recordsFromTheSort = true;
  // Told as the run enters each stage: the sort's (sortsol::TSortSol::
  // OnStage), then "records" (the record loop reading the sorted file) and
  // "report" (the report's last lines). For a benchmark's account of where
  // the time goes.
  std::function<void(const char* stage)> onStage;
};

// Removes the report, the ANO-HOSP file, the sorted file and vidhosp.tmp, in
// this order, also when read-only; a file that is absent or cannot be
// removed is passed over. (RunConversion lets the deletion of large files
// run on while it sorts.)
void DeleteWorkFiles(const std::string& reportPath);

struct ConversionResult {
  ConversionOutcome outcome = ConversionOutcome::Completed;
  ConversionCounters counters;
  std::int64_t sortProcessed = 0;  // lines of the input, as the sort counted them
  std::int64_t sortFiltered = 0;   // lines dropped for a repeated stay number
  // A Ctrl-Z ended the input (or the sorted file) with more than line ends
  // after it: what followed was not converted (the report says so too).
  bool stoppedAtCtrlZ = false;
  // Where the reading stopped, as the report says it: after this line of
  // the input, or of the sorted work file when the Ctrl-Z was found there.
  std::int64_t ctrlZAfterLine = 0;
  bool ctrlZInSortedFile = false;
};

// Runs one conversion of the file at vidHospPath (file-system bytes, may be
// empty) and, when it completed or the input was missing, asks the view to
// open the report. Every other outcome goes to view.ShowError.
ConversionResult RunConversion(const std::string& vidHospPath, ConversionView& view,
                               const ConversionSettings& settings = {});

}  // namespace orbal::batch
