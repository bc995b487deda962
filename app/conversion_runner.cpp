#include "app/conversion_runner.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QProgressDialog>

#include <sys/resource.h>
#include <unistd.h>

#include <thread>

#include "app/dialogs.h"
#include "app/report_steps.h"
#include "base/windows1252.h"
#include "batch/audit_log.h"
#include "platform/fmx_utils.h"

namespace orbal::app {

namespace {

constexpr int kRunNiceness = 10;

QString FromBytes(const std::string& windows1252) { return QString::fromStdString(Windows1252ToUtf8(windows1252)); }

// The box of a run goes away with the run only: Escape and the window
// manager's close request would leave the run going on out of sight while
// the window, its steps and its "Fermer" are usable again.
class RunProgressDialog : public QProgressDialog {
 public:
  explicit RunProgressDialog(QWidget* parent)
      : QProgressDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {}
  void reject() override {}

 protected:
  void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

}  // namespace

// Lives on the worker thread: each call becomes a signal of the runner,
// queued to the window's thread. Byte counts are scaled to the int range of
// the progress bar.
class ConversionRunner::WorkerView : public batch::ConversionView {
 public:
  explicit WorkerView(ConversionRunner& runner) : runner_(runner) {}

  void SetBusy(bool busy) override { emit runner_.BusyChanged(busy); }
  void Progress(Stage stage, long long done, long long total) override {
    if (stage == Stage::Sorting || total <= 0) {
      emit runner_.ProgressChanged(0, 0, QStringLiteral("Tri du fichier VID-HOSP..."));
      return;
    }
    const int permille = static_cast<int>(std::min<long long>(1000, done * 1000 / total));
    emit runner_.ProgressChanged(permille, 1000, QStringLiteral("Création du fichier ANO-HOSP..."));
  }
  void ShowError(const std::string& text) override { emit runner_.ErrorToShow(FromBytes(text)); }
  void OpenReport(const std::string& path) override { emit runner_.ReportToOpen(QString::fromStdString(path)); }

 private:
  ConversionRunner& runner_;
};

ConversionRunner::ConversionRunner(Dialogs& dialogs, QWidget* window, Convert convert)
    : dialogs_(dialogs), window_(window), convert_(std::move(convert)) {
  if (!convert_)
    convert_ = [](const std::string& path, batch::ConversionView& view) {
      return batch::RunAuditedConversion("orbal", path, view);
    };
  connect(this, &ConversionRunner::BusyChanged, this, &ConversionRunner::OnBusy, Qt::QueuedConnection);
  connect(this, &ConversionRunner::ProgressChanged, this, &ConversionRunner::OnProgress, Qt::QueuedConnection);
  connect(
      this, &ConversionRunner::ErrorToShow, this, [this](const QString& text) { dialogs_.ShowError(text); },
      Qt::QueuedConnection);
  connect(
      this, &ConversionRunner::ReportToOpen, this, [this](const QString& path) { OpenReport(dialogs_, path); },
      Qt::QueuedConnection);
}

ConversionRunner::~ConversionRunner() { OnBusy(false); }

batch::ConversionResult ConversionRunner::Run(const std::string& vidHospPath) {
  running_ = true;
  RunProgressDialog dialog(window_);
  dialog.setWindowTitle(QString::fromLatin1(orbal::kApplicationTitle));
  dialog.setLabelText(QStringLiteral("Traitement en cours..."));
  dialog.setCancelButton(nullptr);
  dialog.setWindowModality(Qt::ApplicationModal);
  dialog.setMinimumDuration(0);
  dialog.setAutoClose(false);
  dialog.setAutoReset(false);
  dialog.setRange(0, 0);
  progress_ = &dialog;
  dialog.show();

  batch::ConversionResult result;
  QEventLoop loop;
  // Queued like the view's signals, so that it arrives after all of them:
  // the report is opened before Run returns.
  connect(this, &ConversionRunner::Finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
  std::thread worker([this, &result, path = vidHospPath] {
    // The window's thread paints and answers the server's clients; the run
    // and the sort threads it starts (which inherit this) take what is left
    // of the processors, so that neither a client nor the window waits for
    // a busy core.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kRunNiceness);
    WorkerView view(*this);
    result = convert_(path, view);
    emit Finished();
  });
  loop.exec();
  worker.join();
  progress_ = nullptr;
  dialog.hide();
  running_ = false;
  return result;
}

void ConversionRunner::OnBusy(bool busy) {
  if (busy == busyCursor_) return;
  busyCursor_ = busy;
  if (busy)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
}

void ConversionRunner::OnProgress(int value, int maximum, const QString& label) {
  if (!progress_) return;
  progress_->setLabelText(label);
  if (progress_->maximum() != maximum) progress_->setRange(0, maximum);
  progress_->setValue(value);
}

}  // namespace orbal::app
