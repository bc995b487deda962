#include "batch/conversion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "base/windows1252.h"
#include "batch/record_loop.h"
#include "batch/report.h"
#include "batch/sort_step.h"
#include "batch/work_folder_lock.h"
#include "platform/fmx_utils.h"
#include "platform/program_directory.h"

namespace orbal::batch {

namespace {

// The hourglass is taken back on every way out of a run.
class BusyGuard {
 public:
  explicit BusyGuard(ConversionView& view) : view_(view) { view_.SetBusy(true); }
  ~BusyGuard() { view_.SetBusy(false); }
  BusyGuard(const BusyGuard&) = delete;
  BusyGuard& operator=(const BusyGuard&) = delete;

 private:
  ConversionView& view_;
};

// Freeing the blocks of a large work file of the previous run takes the file
// system a noticeable time. Only the names must be gone before the run writes
// new files under them: the name of a large old file is removed at once while
// a descriptor still holds its blocks, and a thread lets them go while the
// sort runs. The old files hold identities (vidhosp.srt): they never take
// another name on the way, so a run killed at any moment leaves nothing of
// them behind (the system frees a file without a name with the last
// descriptor, which a dying process closes too).
class WorkFileDiscard {
 public:
  explicit WorkFileDiscard(const std::string& reportPath) {
    for (const std::string& path : {reportPath, AnoHospPath(), SortedPath(), SortScratchPath()}) Take(path);
    // Names that earlier versions set aside and a killed run left there.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(WorkDirectory(), ec))
      if (entry.path().filename().string().rfind(kAsidePrefix, 0) == 0) ForceDeleteFile(entry.path().string());
    if (!held_.empty())
      thread_ = std::thread([fds = held_] {
        for (const int fd : fds) ::close(fd);
      });
  }
  ~WorkFileDiscard() {
    if (thread_.joinable()) thread_.join();
  }
  WorkFileDiscard(const WorkFileDiscard&) = delete;
  WorkFileDiscard& operator=(const WorkFileDiscard&) = delete;

 private:
  static constexpr const char* kAsidePrefix = ".discarded-";
  static constexpr off_t kLargeFile = off_t{1} << 20;

  void Take(const std::string& path) {
    struct stat st {};
    int fd = -1;
    // O_PATH needs no read permission: a read-only file is held as well.
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= kLargeFile)
      fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    ForceDeleteFile(path);
    if (fd < 0) return;
    if (::lstat(path.c_str(), &st) == 0)
      ::close(fd);  // still named: nothing to free
    else
      held_.push_back(fd);
  }

  std::vector<int> held_;
  std::thread thread_;
};

bool InputExists(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  const auto st = std::filesystem::status(path, ec);
  return !ec && std::filesystem::exists(st) && !std::filesystem::is_directory(st);
}

std::string ErrorBoxText(const std::string& detail, const std::string& reportPath, bool reportReadable) {
  std::string text = "ERREUR GRAVE : problème lors de la création du fichier ANO-HOSP !"_w1252.data();
  if (!detail.empty()) text += "\r\n" + detail;
  if (reportReadable) text += "\r\nRapport de traitement : " + PathForDisplay(reportPath);
  return text;
}

}  // namespace

std::string WorkDirectory() { return ProgramDirectory() + "tmp/"; }
std::string ReportPath() { return WorkDirectory() + "loganohosp.txt"; }
std::string SortedPath() { return WorkDirectory() + "vidhosp.srt"; }
std::string AnoHospPath() { return WorkDirectory() + "anohosp.txt"; }
std::string SortScratchPath() { return WorkDirectory() + "vidhosp.tmp"; }

void DeleteWorkFiles(const std::string& reportPath) {
  // Returns once the thread has deleted what was set aside.
  const WorkFileDiscard discard(reportPath);
}

ConversionResult RunConversion(const std::string& vidHospPath, ConversionView& view,
                               const ConversionSettings& settings) {
  BusyGuard busy(view);
  std::error_code ignored;
  std::filesystem::create_directory(WorkDirectory(), ignored);
  // Held from before the old files go until the report is closed: the
  // work files of a run belong together.
  const WorkFolderLock lock(WorkDirectory());
  if (lock.HeldByAnother()) {
    view.ShowError(std::string(kConversionInProgress));
    return {ConversionOutcome::AlreadyRunning, {}, 0, 0};
  }
  const std::string reportPath = ReportPath();
  // Has the work files of the last run deleted, as DeleteWorkFiles does; the
  // deletion of large ones finishes before the run returns.
  const WorkFileDiscard discard(reportPath);

  OutputFile report;
  if (!report.Create(reportPath)) {
    // Without a report there is nowhere to say more; the folder is unusable.
    view.ShowError(ErrorBoxText(WriteFailureLine(reportPath, report.ErrorNumber()), reportPath, false));
    return {ConversionOutcome::WriteFailed, {}, 0, 0};
  }

  ConversionResult result;
  ConversionCounters& counters = result.counters;
  ConversionOutcome& outcome = result.outcome;
  WriteReportHeader(report, vidHospPath);

  std::string failure;
  if (InputExists(vidHospPath)) {
    view.Progress(ConversionView::Stage::Sorting, 0, 0);
    // When the sort orders the records in memory, the record loop runs while
    // the sort writes the sorted file, its part of the report set aside in a
    // scratch file until the sort's block is in the report. Should the sort
    // fail after all, what the loop made is thrown away.
    std::optional<RecordLoopOutcome> early;
    OutputFile loopReport;
    auto whileSortWrites = [&](sortsol::SortedStream& records) {
      if (loopReport.CreateScratch(WorkDirectory()))
        early = ConvertRecords(SortedPath(), AnoHospPath(), loopReport, counters, &view, &records);
    };
    const SortOutcome sorted =
        SortVidHosp(vidHospPath, SortedPath(), reportPath, report, settings.sortMemoryBudget,
                    settings.sortProfile ? *settings.sortProfile : SortProfile(), whileSortWrites, settings.onStage);
    result.sortProcessed = sorted.processed;
    result.sortFiltered = sorted.filtered;
    result.stoppedAtCtrlZ = sorted.stoppedAtCtrlZ;
    if (sorted.stoppedAtCtrlZ) result.ctrlZAfterLine = sorted.processed;
    if (!sorted.succeeded) {
      outcome = ConversionOutcome::SortFailed;
      failure = sorted.failure;
      if (early) {
        counters = {};
        std::filesystem::remove(AnoHospPath(), ignored);
      }
    } else {
      RecordLoopOutcome loop;
      if (!early) {
        if (settings.onStage) settings.onStage("records");
        loop = ConvertRecords(SortedPath(), AnoHospPath(), report, counters, &view);
      } else if (loopReport.AppendTo(report)) {
        loop = *early;
      } else {
        // The report would lack its record entries: it cannot vouch for the
        // ANO-HOSP file, which goes.
        std::filesystem::remove(AnoHospPath(), ignored);
        loop.outcome = ConversionOutcome::WriteFailed;
        loop.failure = WriteFailureLine(reportPath, loopReport.ErrorNumber());
        WriteRunInterrupted(report, loop.failure);
      }
      outcome = loop.outcome;
      failure = loop.failure;
      if (loop.stoppedAtCtrlZ && !result.stoppedAtCtrlZ) {
        result.stoppedAtCtrlZ = true;
        result.ctrlZInSortedFile = true;
        result.ctrlZAfterLine = counters.RecordsRead;
      }
    }
  } else {
    outcome = ConversionOutcome::InputMissing;
    WriteInputMissing(report);
  }
  if (settings.onStage) settings.onStage("report");
  WriteReportSummary(report, counters);

  const bool reportWritten = report.Close();
  if (!reportWritten && (outcome == ConversionOutcome::Completed || outcome == ConversionOutcome::InputMissing)) {
    // The ANO-HOSP file may be whole, but a report cut short cannot vouch
    // for it: the run is not a success.
    outcome = ConversionOutcome::WriteFailed;
    failure = WriteFailureLine(reportPath, report.ErrorNumber());
  }
  const bool reportExists = std::filesystem::exists(reportPath, ignored);
  if (outcome == ConversionOutcome::Completed || outcome == ConversionOutcome::InputMissing) {
    if (reportExists)
      view.OpenReport(reportPath);
    else
      view.ShowError(ErrorBoxText({}, reportPath, false));
  } else {
    view.ShowError(ErrorBoxText(failure, reportPath, reportExists && reportWritten));
  }
  return result;
}

}  // namespace orbal::batch
