/*
 * Implements Dialogs with Qt widgets. Message builds a MessageBox whose caption and icon come from
 * the BoxKind, adds French buttons for the requested Buttons, and maps the clicked button back to
 * an Answer. SaveFile and OpenFile share MakeFileDialog and Run; Run executes the dialog modally
 * and then deletes it. Every box is owned by Owner(), which is null while the window is hidden.
 * ShowProgress returns a QtProgressBox, which uses the undismissable dialog when the request has
 * no cancel text, and SetBusy tracks busy_ so the override cursor is pushed and restored only
 * once.
 */
#include "app/qt_dialogs.h"
#include "app/screen_centre.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QShowEvent>
#include <QUrl>
#include <QWidget>

#include "platform/fmx_utils.h"

namespace orbal::app {

namespace {

// Plain, and any value not listed, uses the program's title as the caption.
QString Caption(BoxKind kind) {
  switch (kind) {
    case BoxKind::Information:
      return QStringLiteral("Information");
    case BoxKind::Confirmation:
      return QStringLiteral("Confirmation");
    case BoxKind::Error:
      return QStringLiteral("Erreur");
    case BoxKind::Warning:
      return QStringLiteral("Avertissement");
    case BoxKind::Plain:
      break;
  }
  return QString::fromLatin1(orbal::kApplicationTitle);
}

QMessageBox::Icon IconOf(BoxKind kind) {
  switch (kind) {
    case BoxKind::Information:
      return QMessageBox::Information;
    case BoxKind::Confirmation:
      return QMessageBox::Question;
    case BoxKind::Error:
      return QMessageBox::Critical;
    case BoxKind::Warning:
      return QMessageBox::Warning;
    case BoxKind::Plain:
      break;
  }
  return QMessageBox::NoIcon;
}

QFileDialog* MakeFileDialog(QWidget* parent, const FileRequest& request, QFileDialog::AcceptMode mode) {
  auto* dialog = new QFileDialog(parent);
  dialog->setAcceptMode(mode);
  const QStringList filters = QtNameFilters(request.filter);
  dialog->setNameFilters(filters);
  // An empty filter string yields no filters, so nothing is selected.
  if (!filters.isEmpty()) dialog->selectNameFilter(filters.first());
  if (!request.defaultSuffix.isEmpty()) dialog->setDefaultSuffix(request.defaultSuffix);
  if (!request.proposedName.isEmpty()) dialog->selectFile(request.proposedName);
  // With this option off, the save dialog asks before overwriting an existing file.
  dialog->setOption(QFileDialog::DontConfirmOverwrite, false);
  return dialog;
}

// A box without a cancel button goes away with its step only: Escape and
// the window manager's close request would leave the step going on out of
// sight while the window, its steps and its "Fermer" are usable again.
class UndismissableProgressDialog : public QProgressDialog {
 public:
  // CustomizeWindowHint clears the default decorations and WindowTitleHint restores only the title
  // bar, so the frame has no close button.
  explicit UndismissableProgressDialog(QWidget* parent)
      : QProgressDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {}
  void reject() override {}

 protected:
  void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

// Returns an empty value on cancel or when nothing is selected. The dialog is deleted in every
// case, so callers must not keep the pointer.
std::optional<QString> Run(QFileDialog* dialog) {
  std::optional<QString> chosen;
  if (dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
    chosen = dialog->selectedFiles().first();
  delete dialog;
  return chosen;
}

// QMessageBox fits itself to its text in its own showEvent, after QDialog
// has centred it at the size it had before, so a box with no owner came up
// off the middle of the screen. It is centred again at its final size.
class MessageBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);
    if (parentWidget() == nullptr && !event->spontaneous()) CentreOnScreen(*this);
  }
};

}  // namespace

// Entries come in description|patterns pairs, and a trailing unpaired part is dropped. For
// example, "Texte|*.txt;*.csv" gives "Texte (*.txt *.csv)", while "" splits into one part and
// yields no filter.
QStringList QtNameFilters(const QString& filter) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    const QString& description = parts[i];
    filters << (description.contains(QLatin1Char('(')) ? description : description + " (" + patterns + ")");
  }
  return filters;
}

QWidget* QtDialogs::Owner() const {
  // A box is centred on its owner; a window not shown yet (the key prompt,
  // the fatal key boxes) sits at the screen's corner, so the box goes to
  // the middle of the screen instead.
  return parent_ && parent_->isVisible() ? parent_ : nullptr;
}

Answer QtDialogs::Message(BoxKind kind, const QString& text, Buttons buttons) {
  MessageBox box(IconOf(kind), Caption(kind), text, QMessageBox::NoButton, Owner());
  QPushButton* first = nullptr;
  QPushButton* second = nullptr;
  switch (buttons) {
    case Buttons::Ok:
      first = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
      break;
    case Buttons::OkCancel:
      first = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
      second = box.addButton(QStringLiteral("Annuler"), QMessageBox::RejectRole);
      break;
    case Buttons::YesNo:
      first = box.addButton(QStringLiteral("Oui"), QMessageBox::YesRole);
      second = box.addButton(QStringLiteral("Non"), QMessageBox::NoRole);
      break;
  }
  // The first button answers Enter; the second, when present, answers Escape.
  box.setDefaultButton(first);
  if (second) box.setEscapeButton(second);
  box.exec();
  // For OkCancel and YesNo, anything other than the first button counts as Cancel or No; an Ok box
  // always answers Ok.
  const bool firstChosen = box.clickedButton() == first;
  switch (buttons) {
    case Buttons::Ok:
      return Answer::Ok;
    case Buttons::OkCancel:
      return firstChosen ? Answer::Ok : Answer::Cancel;
    case Buttons::YesNo:
      return firstChosen ? Answer::Yes : Answer::No;
  }
  return Answer::Cancel;
}

std::optional<QString> QtDialogs::SaveFile(const FileRequest& request) {
  QFileDialog* dialog = MakeFileDialog(Owner(), request, QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  return Run(dialog);
}

std::optional<QString> QtDialogs::OpenFile(const FileRequest& request) {
  QFileDialog* dialog = MakeFileDialog(Owner(), request, QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::ExistingFile);
  return Run(dialog);
}

bool QtDialogs::OpenWithDesktop(const QString& pathOrAddress) {
  // Only text containing "://" is read as an address; anything else becomes a local file URL, so
  // spaces in a path are not parsed as URL syntax.
  const QUrl url =
      pathOrAddress.contains(QLatin1String("://")) ? QUrl(pathOrAddress) : QUrl::fromLocalFile(pathOrAddress);
  return QDesktopServices::openUrl(url);
}

std::unique_ptr<ProgressBox> QtDialogs::ShowProgress(const ProgressRequest& request) {
  return std::make_unique<QtProgressBox>(request, Owner());
}

// Qt keeps override cursors on a stack; the busy_ guard keeps repeated SetBusy(true) calls from
// pushing more than one, so a single SetBusy(false) restores the cursor.
void QtDialogs::SetBusy(bool busy) {
  if (busy == busy_) return;
  busy_ = busy;
  if (busy)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
}

QtProgressBox::QtProgressBox(const ProgressRequest& request, QWidget* parent)
    : dialog_(request.cancelText.isEmpty() ? std::make_unique<UndismissableProgressDialog>(parent)
                                           : std::make_unique<QProgressDialog>(parent)) {
  QProgressDialog& d = *dialog_;
  d.setWindowTitle(request.title);
  d.setLabelText(request.label);
  if (request.cancelText.isEmpty())
    d.setCancelButton(nullptr);
  else
    d.setCancelButtonText(request.cancelText);
  // With auto close and auto reset off, reaching the maximum neither hides nor resets the box; it
  // stays until the QtProgressBox is destroyed.
  d.setAutoClose(false);
  d.setAutoReset(false);
  d.setRange(0, request.maximum);
  // A whole-program box blocks every window and shows at once. Otherwise it blocks only its owner
  // and appears only if the step is predicted to take more than 500 ms.
  d.setWindowModality(request.wholeProgram ? Qt::ApplicationModal : Qt::WindowModal);
  d.setMinimumDuration(request.wholeProgram ? 0 : 500);
  if (request.wholeProgram) d.show();
}

QtProgressBox::~QtProgressBox() { dialog_->hide(); }

void QtProgressBox::SetLabel(const QString& label) { dialog_->setLabelText(label); }

void QtProgressBox::SetValue(int value, int maximum) {
  // The range is reset only when the maximum changes, so a step may raise its total partway, for
  // example from 0–100 to 0–250.
  if (dialog_->maximum() != maximum) dialog_->setRange(0, maximum);
  dialog_->setValue(value);
}

bool QtProgressBox::Cancelled() const { return dialog_->wasCanceled(); }

}  // namespace orbal::app
