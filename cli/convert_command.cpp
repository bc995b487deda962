// orbal-cli convert: the desktop program's local processing without a
// desktop. The report is not opened through the shell; its path, the
// ANO-HOSP path and the counts are printed instead, and the exit status says
// whether the ANO-HOSP file can be used.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/windows1252.h"
#include "batch/audit_log.h"
#include "batch/conversion.h"
#include "batch/last_run_date.h"
#include "cli/commands.h"
#include "cli/run_summary.h"
#include "engine/key_check_value.h"
#include "platform/fmx_utils.h"

namespace orbal::cli {

namespace {

// Terminal texts are UTF-8, and a CR LF-ended message becomes LF-ended lines.
std::string ForTerminal(const std::string& windows1252) {
  std::string text = Windows1252ToUtf8(windows1252);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

class TerminalView : public batch::ConversionView {
 public:
  TerminalView() : showProgress_(isatty(STDERR_FILENO) == 1) {}

  void SetBusy(bool busy) override {
    if (!busy) ClearProgress();
  }

  void Progress(Stage stage, long long done, long long total) override {
    if (!showProgress_) return;
    if (stage == Stage::Sorting) {
      std::fputs("\r\033[Ktri du fichier VID-HOSP...", stderr);
    } else {
      const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
      std::fprintf(stderr, "\r\033[Kconversion : %3d %%", percent);
    }
    std::fflush(stderr);
    shown_ = true;
  }

  void ShowError(const std::string& text) override {
    ClearProgress();
    std::fprintf(stderr, "orbal-cli: convert:\n%s\n", ForTerminal(text).c_str());
  }

  void OpenReport(const std::string& path) override { reportPath_ = path; }

  const std::string& reportPath() const { return reportPath_; }

 private:
  void ClearProgress() {
    if (shown_) std::fputs("\r\033[K", stderr);
    shown_ = false;
  }

  bool showProgress_;
  bool shown_ = false;
  std::string reportPath_;
};

bool FileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

std::string AbsolutePath(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute.lexically_normal().string();
}

std::string VersionText() {
  const ProductVersion v = GetProductVersion();
  return v.Version + "." + v.Release + "." + v.Build;
}

// What a script learns from the status alone.
int ExitStatus(const batch::ConversionResult& result, bool failOnErrors) {
  const int status = batch::PlainExitStatus(result);
  if (status == 0 && failOnErrors && result.counters.RecordsInError > 0) return kExitRecordsInError;
  return status;
}

void PrintCounts(const batch::ConversionResult& result) {
  const batch::ConversionCounters& c = result.counters;
  if (result.stoppedAtCtrlZ)
    std::fputs(
        "orbal-cli: convert: attention : un caractère Ctrl-Z a arrêté la lecture du fichier VID-HOSP ; "
        "la suite n'est pas convertie (voir le rapport)\n",
        stderr);
  std::printf("Lignes de VID-HOSP      : %lld (doublons sur N°HOSP supprimés : %lld)\n",
              static_cast<long long>(result.sortProcessed), static_cast<long long>(result.sortFiltered));
  std::printf("Enregistrements lus     : %d\n", c.RecordsRead);
  std::printf("  ignorés (vides)       : %d\n", c.RecordsIgnored);
  std::printf("  corrects              : %d\n", c.RecordsRead - c.RecordsInError - c.RecordsIgnored);
  std::printf("  erronés               : %d\n", c.RecordsInError);
}

}  // namespace

int RunConvert(const ConvertArguments& arguments) {
  const auto start = std::chrono::system_clock::now();
  const auto startTick = std::chrono::steady_clock::now();
  const std::string& vidHospPath = arguments.input;
  TerminalView view;
  batch::LastRunDate date;
  const batch::ConversionResult result = batch::RunDated(
      [&date](const batch::LastRunDate& stored) {
        date = stored;
        if (!date.stored) std::fprintf(stderr, "orbal-cli: convert: %s\n", ForTerminal(date.error).c_str());
      },
      [&] { return batch::RunConversion(vidHospPath, view); });
  // The work files belong to the run that holds the folder: nothing of
  // them is ours to show, and this run converted nothing to audit.
  if (result.outcome == batch::ConversionOutcome::AlreadyRunning) return 1;

  std::printf("Date du traitement      : %s\n", ForTerminal(date.shown).c_str());
  // Tells which key made the linkage numbers: a site can see that it runs
  // the key every other site runs.
  const std::string keyCheckValue = KeyCheckValue();
  std::printf("Valeur de contrôle clé  : %s\n", keyCheckValue.c_str());
  const std::string report = batch::ReportPath();
  const bool reportExists = FileExists(report);
  if (reportExists) std::printf("Rapport de traitement   : %s\n", report.c_str());
  const std::string anoHosp = batch::AnoHospPath();
  const bool anoHospExists = FileExists(anoHosp);
  if (anoHospExists) std::printf("Fichier ANO-HOSP        : %s\n", anoHosp.c_str());

  int status = ExitStatus(result, arguments.failOnErrors);
  if (result.outcome == batch::ConversionOutcome::InputMissing)
    std::fprintf(stderr, "orbal-cli: convert: fichier VID-HOSP introuvable : %s\n", vidHospPath.c_str());
  if (result.outcome == batch::ConversionOutcome::Completed) {
    PrintCounts(result);
    if (std::fflush(stdout) != 0) status = 1;
  }
  const auto duration =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - startTick);

  RunSummary summary;
  summary.version = VersionText();
  summary.input = AbsolutePath(vidHospPath);
  summary.start = start;
  summary.end = start + duration;
  summary.result = result;
  summary.reportPath = reportExists ? report : std::string();
  summary.anoHospPath = anoHospExists ? anoHosp : std::string();
  summary.keyCheckValue = keyCheckValue;
  if (!arguments.summaryPath.empty()) {
    summary.exitStatus = status;
    const std::string problem = WriteFileAtomically(arguments.summaryPath, RunSummaryJson(summary));
    if (!problem.empty()) {
      std::fprintf(stderr, "orbal-cli: convert: --summary %s\n", problem.c_str());
      // The file a script waits for is not there: the run cannot pass for
      // a success, and a rewrite with the true status is not possible.
      if (status == 0) status = 1;
    }
  }

  batch::AuditRecord audit;
  audit.program = "orbal-cli";
  audit.user = batch::CurrentUserName();
  audit.uid = ::getuid();
  audit.input = summary.input;
  audit.result = &result;
  audit.duration = duration;
  audit.status = status;
  audit.keyCheckValue = summary.keyCheckValue;
  batch::WriteAuditLine(audit);
  return status;
}

}  // namespace orbal::cli
