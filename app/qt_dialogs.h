#pragma once
// The real face of Dialogs: Qt message boxes with French captions and
// buttons, Qt's file dialogs and progress boxes, the override cursor, and
// QDesktopServices for documents and web addresses.
#include <QStringList>

#include <memory>

#include "app/dialogs.h"

class QProgressDialog;
class QWidget;

namespace orbal::app {

class QtDialogs : public Dialogs {
 public:
  // Boxes are centred on `parent` (may be null; settable once the window
  // exists).
  explicit QtDialogs(QWidget* parent = nullptr) : parent_(parent) {}
  void SetParent(QWidget* parent) { parent_ = parent; }

  Answer Message(BoxKind kind, const QString& text, Buttons buttons = Buttons::Ok) override;
  std::optional<QString> SaveFile(const FileRequest& request) override;
  std::optional<QString> OpenFile(const FileRequest& request) override;
  bool OpenWithDesktop(const QString& pathOrAddress) override;
  std::unique_ptr<ProgressBox> ShowProgress(const ProgressRequest& request) override;
  void SetBusy(bool busy) override;

 private:
  QWidget* Owner() const;

  QWidget* parent_;
  bool busy_ = false;
};

// The progress box QtDialogs shows. A progress box never waits for the
// person, so ScriptedDialogs shows this one too, and tests reach the real
// widget.
class QtProgressBox : public ProgressBox {
 public:
  QtProgressBox(const ProgressRequest& request, QWidget* parent);
  ~QtProgressBox() override;

  void SetLabel(const QString& label) override;
  void SetValue(int value, int maximum) override;
  bool Cancelled() const override;
  QProgressDialog& Dialog() { return *dialog_; }

 private:
  std::unique_ptr<QProgressDialog> dialog_;
};

// "Fichiers Log (*.log)|*.log|Tous (*.*)|*.*" -> {"Fichiers Log (*.log)", "Tous (*.*)"}:
// Qt shows the description and reads its patterns from the parentheses, so
// each description gets the entry's patterns when it does not show them.
QStringList QtNameFilters(const QString& filter);

}  // namespace orbal::app
