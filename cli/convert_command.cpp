// orbal-cli convert: the desktop program's local processing without a
// desktop. The report is not opened through the shell; its path, the
// ANO-HOSP path and the counts are printed instead, and the exit status says
// whether the ANO-HOSP file can be used.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/windows1252.h"
#include "batch/conversion.h"
#include "cli/commands.h"
#include "engine/key_check_value.h"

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

}  // namespace

int RunConvert(const std::string& vidHospPath) {
  // The date is stored before the run, whatever its outcome, as the desktop
  // program's "Générer" does; a parameter file that refuses the write costs
  // the last-run date, not the conversion.
  const batch::LastRunDate date = batch::SaveLastRunDate();
  if (!date.stored) std::fprintf(stderr, "orbal-cli: convert: %s\n", ForTerminal(date.error).c_str());

  TerminalView view;
  const batch::ConversionResult result = batch::RunConversion(vidHospPath, view);
  // The work files belong to the run that holds the folder: nothing of
  // them is ours to show.
  if (result.outcome == batch::ConversionOutcome::AlreadyRunning) return 1;
  const batch::ConversionCounters& c = result.counters;

  std::printf("Date du traitement      : %s\n", ForTerminal(date.shown).c_str());
  // Tells which key made the linkage numbers: a site can see that it runs
  // the key every other site runs.
  std::printf("Valeur de contrôle clé  : %s\n", KeyCheckValue().c_str());
  const std::string report = batch::ReportPath();
  if (FileExists(report)) std::printf("Rapport de traitement   : %s\n", report.c_str());
  const std::string anoHosp = batch::AnoHospPath();
  if (FileExists(anoHosp)) std::printf("Fichier ANO-HOSP        : %s\n", anoHosp.c_str());

  switch (result.outcome) {
    case batch::ConversionOutcome::InputMissing:
      std::fprintf(stderr, "orbal-cli: convert: %s\n",
                   vidHospPath.empty() ? "aucun fichier VID-HOSP indiqué"
                                       : ("fichier VID-HOSP introuvable : " + vidHospPath).c_str());
      return 1;
    case batch::ConversionOutcome::Completed:
      break;
    default:
      return 1;
  }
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
  if (std::fflush(stdout) != 0) return 1;
  // The ANO-HOSP file is whole for what was read, but records of the input
  // were left out: a script must not take that for a plain success.
  return result.stoppedAtCtrlZ ? kExitStoppedAtCtrlZ : 0;
}

}  // namespace orbal::cli
