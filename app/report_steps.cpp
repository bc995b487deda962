#include "app/report_steps.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <memory>
#include <string>

#include "app/dialogs.h"
#include "batch/conversion.h"
#include "platform/fmx_utils.h"

namespace orbal::app {
namespace {

QString FromPath(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

bool IsFile(const QString& path) { return QFileInfo(path).isFile(); }

const QString kReportMissing = QStringLiteral("Rapport introuvable !");

// Runs the command to its end. The loop lets paint events, timers and the
// server's sockets through, and keeps the person's clicks and keys for
// later, as the blocked window of a printing step always did.
bool RunToEnd(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.setProcessChannelMode(QProcess::ForwardedChannels);
  process.setStandardInputFile(QProcess::nullDevice());
  QEventLoop loop;
  QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
  process.start(program, arguments);
  if (!process.waitForStarted(-1)) return false;
  if (process.state() != QProcess::NotRunning) loop.exec(QEventLoop::ExcludeUserInputEvents);
  return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A4 at ten characters to the inch and six lines to the inch, within
// half-inch margins: what a plain-text print queue makes of a text file.
constexpr long long kColumnsPerLine = 72;
constexpr long long kLinesPerPage = 64;

}  // namespace

long long PrintedPages(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return 0;
  long long lines = 0;
  long long column = 0;  // characters of the current line so far
  const auto endLine = [&] {
    lines += column == 0 ? 1 : (column + kColumnsPerLine - 1) / kColumnsPerLine;
    column = 0;
  };
  QByteArray block;
  while (!(block = file.read(1 << 16)).isEmpty()) {
    for (const char c : block) {
      if (c == '\n')
        endLine();
      else if (c != '\r')
        ++column;
    }
  }
  if (column > 0) endLine();
  return (lines + kLinesPerPage - 1) / kLinesPerPage;
}

void OpenReport(Dialogs& dialogs, const QString& report) {
  if (dialogs.OpenWithDesktop(report)) return;
  dialogs.Message(BoxKind::Information,
                  QStringLiteral("Aucune application ne peut afficher le rapport de traitement.\n"
                                 "Il se trouve dans le fichier :\n%1")
                      .arg(report),
                  Buttons::Ok);
}

void ViewReport(Dialogs& dialogs) {
  const QString report = FromPath(batch::ReportPath());
  if (!IsFile(report)) return dialogs.ShowError(kReportMissing);
  OpenReport(dialogs, report);
}

bool PrintReport(Dialogs& dialogs, const PrintCommand& command) {
  const QString report = FromPath(batch::ReportPath());
  if (!IsFile(report)) {
    dialogs.ShowError(kReportMissing);
    return false;
  }
  const long long pages = PrintedPages(report);
  if (pages > kPagesPrintedWithoutAsking &&
      dialogs.Message(BoxKind::Confirmation,
                      QStringLiteral("Le rapport ferait environ %1 pages à l'impression. Il contient l'identité "
                                     "des patients de chaque enregistrement en erreur.\n\nImprimer le rapport ?")
                          .arg(pages),
                      Buttons::YesNo) != Answer::Yes)
    return false;
  dialogs.SetBusy(true);
  const bool printed = RunToEnd(command.program, QStringList(command.arguments) << report);
  dialogs.SetBusy(false);
  if (printed)
    dialogs.Message(BoxKind::Information, QStringLiteral("Document transmis à l'imprimante !"), Buttons::Ok);
  else
    dialogs.ShowError(QStringLiteral("Problème d'impression du texte !"));
  return printed;
}

void ExportAnoHosp(Dialogs& dialogs) {
  // A name typed without an extension gets the one of the only filter shown.
  const FileRequest request{QStringLiteral("Fichiers Texte (*.txt)|*.txt|Tous (*.*)|*.*"),
                            QStringLiteral("anohosp.txt"), QStringLiteral("txt")};
  const std::string source = batch::AnoHospPath();
  if (!IsFile(FromPath(source))) return dialogs.ShowError(QStringLiteral("Fichier ANO-HOSP introuvable !"));
  const std::optional<QString> chosen = dialogs.SaveFile(request);
  if (!chosen) return;

  constexpr int kSteps = 1000;  // per mille: a file beyond 2 GB still fits an int
  std::unique_ptr<ProgressBox> progress =
      dialogs.ShowProgress({QStringLiteral("Exporter"), QStringLiteral("Exportation du fichier ANO-HOSP..."),
                            QStringLiteral("Annuler"), kSteps, false});
  const bool copied =
      ShellCopyFile(source, QFile::encodeName(*chosen).toStdString(), [&](long long done, long long total) {
        progress->SetValue(total > 0 ? static_cast<int>(done * kSteps / total) : kSteps, kSteps);
        QCoreApplication::processEvents();
        return !progress->Cancelled();
      });
  progress.reset();
  if (!copied) dialogs.ShowError(QStringLiteral("Opération annulée !"));
}

}  // namespace orbal::app
