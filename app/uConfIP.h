#pragma once
// The "Paramètres e-ORBAL" dialog: the server's port and the machines
// allowed to connect, read from the parameter file at every showing and
// written back on OK. It is left only through its two buttons: no close box,
// and Escape does nothing.
#include <QDialog>

#include <string>

class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace orbal::app {

class Dialogs;
class ServerControl;

class TfrmConfIP : public QDialog {
  Q_OBJECT

 public:
  // Both must outlive the dialog. The window opens it modally (exec()).
  TfrmConfIP(Dialogs& dialogs, ServerControl& server, QWidget* parent = nullptr);

  // True once an address was added or removed since the dialog was shown,
  // and after OK when the port was edited.
  bool IsListModified() const { return ListModified; }

  QLineEdit* edtPort;
  QLineEdit* mskIP;
  QPushButton* btnAddIP;
  QGroupBox* grpIPAuth;
  QListWidget* lbIPAuth;
  QPushButton* btnOter;
  QPushButton* btnOK;
  QPushButton* btnAnnuler;

 public slots:
  void btnAddIPClick();
  void lbIPAuthClick();
  void btnOterClick();
  void btnOKClick();
  void btnAnnulerClick();
  // Only the two buttons close the dialog: the Escape key and a close
  // request from the window manager end here and change nothing.
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormShow();
  void LoadSettings();
  // False when nothing was saved: the dialog stays open with its contents.
  bool ApplySettings();
  bool SaveSettings(std::string& error);

  Dialogs& dialogs_;
  ServerControl& server_;
  bool ListModified = false;
};

}  // namespace orbal::app
