#pragma once
// Runs a local conversion on a worker thread behind a modal progress dialog
// without a cancel button: the person sees one run at a time, the hourglass
// and nothing else to click, while the event loop keeps turning and the
// server keeps answering. The worker never touches a widget: what the run
// shows reaches this object through queued signals.
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>

#include "batch/conversion.h"

namespace orbal::app {

class Dialogs;
class ProgressBox;

class ConversionRunner : public QObject {
  Q_OBJECT

 public:
  // The conversion itself; tests and the bench may give their own settings.
  using Convert = std::function<batch::ConversionResult(const std::string& path, batch::ConversionView& view)>;

  ConversionRunner(Dialogs& dialogs, Convert convert = {});
  ~ConversionRunner() override;

  // Runs the conversion of `vidHospPath` (file-system bytes, may be empty)
  // and returns when it has ended and its report was opened or its error
  // shown. Must not be called while a run is going on.
  batch::ConversionResult Run(const std::string& vidHospPath);
  bool Running() const { return running_; }

 signals:
  void BusyChanged(bool busy);
  // Maximum 0: the stage gives no figures (the dialog then shows movement).
  void ProgressChanged(int value, int maximum, const QString& label);
  void ErrorToShow(const QString& text);
  void ReportToOpen(const QString& path);
  void Finished();

 private:
  class WorkerView;

  void OnProgress(int value, int maximum, const QString& label);

  Dialogs& dialogs_;
  Convert convert_;
  bool running_ = false;
  // The box of the run going on, null otherwise.
  std::unique_ptr<ProgressBox> progress_;
};

}  // namespace orbal::app
