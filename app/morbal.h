#pragma once
// Unit morbal: the main window TfrmORBAL. It is a frame: the log lines live
// in LogModel, saving and printing in log_file, the tray in Tray, the run of
// a conversion in ConversionRunner, the server behind ServerToggle; the
// window wires them to its toolbar, menus, status bar and left panel, and
// runs the start-up (FormCreate) and shut-down (ShutDown) sequences.
//
// Controls and handlers keep their given names; tests reach them directly.
#include <QMainWindow>

#include <functional>
#include <memory>
#include <string>

#include "app/conversion_runner.h"
#include "app/key_library.h"
#include "app/log_model.h"
#include "app/report_steps.h"
#include "app/server_control.h"
#include "app/server_toggle.h"
#include "app/tray.h"
#include "platform/fmx_utils.h"
#include "server/eorbal_server.h"

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPrinter;
class QPushButton;
class QToolButton;

namespace orbal::app {

class Dialogs;
class WindowServerView;

// Everything the window uses from outside itself, so that tests put real
// objects below it and scripted ones in front of it.
struct WindowServices {
  Dialogs* dialogs = nullptr;  // required
  KeyLibrary key;              // empty: the real brume1
  // The printer of the log's "Imprimer"; empty: the default printer.
  std::function<std::unique_ptr<QPrinter>()> printer;
  // The command that prints the report (step 5).
  PrintCommand reportPrinter;
  EOrbalServer::Options server;
  ServerToggle::ReadSettings readServerSettings;  // empty: the parameter file
  ConversionRunner::Convert convert;              // empty: RunConversion
  // Shows a modal dialog (about box, parameters); empty: exec().
  std::function<void(QDialog&)> showModal;
  // Ends the program with this status; empty: QCoreApplication::exit.
  std::function<void(int)> quit;
  // Whether the desktop has a tray host now; empty: ask the desktop.
  Tray::Probe trayAvailable;
  // The maker's web address (menu "Site Internet VEKA").
  QString webAddress;
};

class TfrmORBAL : public QMainWindow, public ServerControl {
  Q_OBJECT

 public:
  enum class State { Starting, Running, Ending, Ended };

  explicit TfrmORBAL(WindowServices services, QWidget* parent = nullptr);
  ~TfrmORBAL() override;

  // The start-up sequence. Afterwards State() is Running, or Ended when the
  // person declined the diskette prompt or the key could not be loaded.
  void FormCreate();
  // The three "Fermer" commands.
  void ShutDown();
  // SIGINT, SIGTERM or SIGHUP: the same shut-down without the save
  // question, since nobody may be there to answer it. Before the key is
  // loaded, the program just ends.
  void ShutDownOnSignal();
  State CurrentState() const { return state_; }
  // The status the program ends with once Ended: 0 after a shut-down or a
  // declined prompt, 1 after a fatal failure.
  int ExitStatus() const { return exitStatus_; }

  void SetAboutBox(QDialog* box) { aboutBox_ = box; }
  void SetConfIPDialog(QDialog* dialog) { frmConfIP_ = dialog; }

  // For the parameters dialog: is the server listening, and a restart (the
  // "e-ORBAL" button pressed twice) so that new settings take effect.
  bool ServerActive() const override;
  void RestartServer() override;
  Dialogs& dialogs() const { return *dialogs_; }

  EOrbalServer& Server() { return *server_; }
  LogModel& Log() { return log_; }
  Tray& TrayIcon() { return tray_; }
  ConversionRunner& Runner() { return *runner_; }

  // Handlers.
  void tbtnEORBALClick();
  void Rapport1Click();
  void smnuBEtatClick();
  void Effacerlafentrederapport1Click();
  enum class SaveOutcome { Saved, Cancelled, Failed };
  SaveOutcome Sauvegarderlerapport1Click();
  void smnuImpClick();
  void Excuterenarrireplan1Click();
  void mnuOpenClick();
  void smnuAproposClick();
  void smnuSiteUneClick();
  void smnuConfigClick();
  void btnChoixVIDHOSPClick();
  void btngenANOHOSPClick();
  // Steps 3 to 5: "Exporter", "Visualiser", "Imprimer" (filled by the unit
  // that brings those steps).
  void btnExpANOHOSPClick();
  void btnVisuRapANOHOSPClick();
  void btnImpRapANOHOSPClick();

  // What the server shows, through WindowServerView.
  void AddLogLine(std::string_view windows1252);
  // The second status panel: the connection count, behind a toolbar or
  // menu hint while one shows.
  void SetConnectionsText(const QString& text);
  // A toolbar button's tip and hint. The pointer that pressed the button
  // still rests on it: a hint in sight is replaced at once.
  void SetActionHint(QAction& action, const QString& hint);
  void ActivationFailed(const QString& message);

  // Controls.
  QListView* lbRapport;
  QLabel* lblDateTt;
  QLabel* lblTitre;
  QLineEdit* edtVIDHOSP;
  QPushButton* btnChoixVIDHOSP;
  QPushButton* btngenANOHOSP;
  QPushButton* btnExpANOHOSP;
  QPushButton* btnVisuRapANOHOSP;
  QPushButton* btnImpRapANOHOSP;
  QGroupBox* gbObligatoires;
  QGroupBox* gbFacultatives;
  QWidget* pnlGauche;
  QLabel* stbPanel1;
  QLabel* stbPanel2;
  QAction* tbtnArreter;
  QAction* tbVeille;
  QAction* tbtnEORBAL;
  QAction* tbtnConfig;
  QAction* tbRapport;
  QAction* btnImprimer;
  QAction* smnuEffacer;
  QAction* smnuSauver;
  QAction* smnuImp;
  QAction* smnuVeille;
  QAction* smnuFermer;
  QAction* mnuRapport;
  QAction* smnuBEtat;
  QAction* smnuConfig;
  QAction* smnuSiteUne;
  QAction* smnuApropos;

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Hints show in the second panel, so that the server's mode in the first
  // stays in sight.
  bool event(QEvent* event) override;
  // No menu that hides the toolbar: it holds the only "e-ORBAL" switch.
  QMenu* createPopupMenu() override { return nullptr; }

 private:
  // morbal_controls.cpp: the controls and their layout.
  void BuildControls();
  void BuildToolbarAndMenus();
  QWidget* BuildLeftPanel();
  void ArrangeLeftPanel();
  void ConnectHandlers();
  void ShowLastRunDate();
  void ShowWindow();
  void End(int status);
  void ShowModal(QDialog* dialog);

  WindowServices services_;
  Dialogs* dialogs_;
  State state_ = State::Starting;
  int exitStatus_ = 0;
  bool shutDownPending_ = false;
  bool signalled_ = false;
  QString connectionsText_;
  QString hint_;
  LogModel log_;
  Tray tray_;
  std::unique_ptr<WindowServerView> serverView_;
  std::unique_ptr<EOrbalServer> server_;
  std::unique_ptr<ServerToggle> toggle_;
  std::unique_ptr<ConversionRunner> runner_;
  QDialog* aboutBox_ = nullptr;
  QDialog* frmConfIP_ = nullptr;
};

// "ORBAL 1.0.0" from the product version: title, version, "." and release;
// "ORBAL 1.0.0 DEMO" for a build with the demo authority.
QString WindowCaption(const ProductVersion& version, bool demoAuthority);
// The text of lblDateTt for the stored [Local] DateTt.
QString LastRunLabel(const std::string& stored);

}  // namespace orbal::app
