#include "app/conversion_runner.h"

#include <QEventLoop>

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

ConversionRunner::ConversionRunner(Dialogs& dialogs, Convert convert)
    : dialogs_(dialogs), convert_(std::move(convert)) {
  if (!convert_)
    convert_ = [](const std::string& path, batch::ConversionView& view) {
      return batch::RunAuditedConversion("orbal", path, view);
    };
  connect(
      this, &ConversionRunner::BusyChanged, this, [this](bool busy) { dialogs_.SetBusy(busy); }, Qt::QueuedConnection);
  connect(this, &ConversionRunner::ProgressChanged, this, &ConversionRunner::OnProgress, Qt::QueuedConnection);
  connect(
      this, &ConversionRunner::ErrorToShow, this, [this](const QString& text) { dialogs_.ShowError(text); },
      Qt::QueuedConnection);
  connect(
      this, &ConversionRunner::ReportToOpen, this, [this](const QString& path) { OpenReport(dialogs_, path); },
      Qt::QueuedConnection);
}

ConversionRunner::~ConversionRunner() = default;

batch::ConversionResult ConversionRunner::Run(const std::string& vidHospPath) {
  running_ = true;
  // No cancel button: the box goes with the run only.
  progress_ = dialogs_.ShowProgress(
      {QString::fromLatin1(orbal::kApplicationTitle), QStringLiteral("Traitement en cours..."), {}, 0, true});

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
  progress_.reset();
  // The run's last SetBusy(false) came before Finished; this is for a
  // conversion that never said it.
  dialogs_.SetBusy(false);
  running_ = false;
  return result;
}

void ConversionRunner::OnProgress(int value, int maximum, const QString& label) {
  if (!progress_) return;
  progress_->SetLabel(label);
  progress_->SetValue(value, maximum);
}

}  // namespace orbal::app
