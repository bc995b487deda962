/*
 * Implements the main window. The constructor fills in each service left empty with the real one,
 * then builds the server view, the server, its on/off toggle and the conversion runner, and routes
 * every menu, toolbar, button and tray action to a handler. FormCreate asks for the key medium and
 * loads the key, and only then marks the window Running and clicks the toggle. ShutDown stops the
 * server, wipes the key and may offer to save the log before quitting. A state field, read by
 * ShutDown, the stop-signal path and closeEvent, decides what each may still do.
 */
#include "app/morbal.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QStatusBar>
#include <QStatusTipEvent>

#include "app/dialogs.h"
#include "app/log_file.h"
#include "app/window_server_view.h"
#include "base/windows1252.h"
#include "batch/last_run_date.h"
#include "engine/key_operations.h"
#include "orbal_version.h"
#include "platform/fmx_utils.h"
#include "platform/locale_format.h"
#include "server/server_parameters.h"

namespace orbal::app {

namespace {

QString FromBytes(std::string_view windows1252) { return QString::fromStdString(Windows1252ToUtf8(windows1252)); }

const QString kNoEarlierRun = QStringLiteral("Pas de traitement antérieur");

}  // namespace

// Shows the version and release but not the build, with " DEMO" appended when demoAuthority is
// set; a title "ORBAL" with version 3 and release 2 gives "ORBAL 3.2".
QString WindowCaption(const ProductVersion& v, bool demoAuthority) {
  return FromBytes(v.Title + " " + v.Version + "." + v.Release + (demoAuthority ? " DEMO" : ""));
}

// A stored value that does not parse as a short date and long time in the current locale shows
// "Pas de traitement antérieur".
QString LastRunLabel(const std::string& stored) {
  const std::optional<QDateTime> moment = ParseShortDateLongTime(stored, QLocale());
  return moment ? FromBytes(FormatLongDateTime(*moment, QLocale())) : kNoEarlierRun;
}

TfrmORBAL::TfrmORBAL(WindowServices services, QWidget* parent)
    : QMainWindow(parent), services_(std::move(services)), dialogs_(services_.dialogs) {
  setObjectName(QStringLiteral("frmORBAL"));
  setWindowIcon(QIcon(IconResource(QStringLiteral("MAINICON"))));
  // Tests override only the services they need. The key is replaced only when its load is missing,
  // and the printer service yields null when the system lists no printer.
  if (!services_.key.load) services_.key = Brume1KeyLibrary();
  if (!services_.quit) services_.quit = [](int status) { QCoreApplication::exit(status); };
  if (!services_.showModal) services_.showModal = [](QDialog& dialog) { dialog.exec(); };
  if (!services_.printer) {
    // A machine without any printer would take the document and print
    // nothing: that is told as a failure, not as a document sent.
    services_.printer = []() -> std::unique_ptr<QPrinter> {
      if (QPrinterInfo::availablePrinters().isEmpty()) return nullptr;
      return std::make_unique<QPrinter>(QPrinter::HighResolution);
    };
  }

  // Only a given probe replaces the tray's own.
  if (services_.trayAvailable) tray_.SetProbe(services_.trayAvailable);
  BuildControls();
  ConnectHandlers();
  // Created after BuildControls, because the view writes to those controls; the server reports
  // through the view, and the toggle drives both.
  serverView_ = std::make_unique<WindowServerView>(*this);
  server_ = std::make_unique<EOrbalServer>(*serverView_, services_.server);
  toggle_ = std::make_unique<ServerToggle>(
      *server_, *serverView_,
      services_.readServerSettings ? services_.readServerSettings : ServerToggle::ReadSettings(&ReadServerSettings));
  runner_ = std::make_unique<ConversionRunner>(*dialogs_, services_.convert);
}

TfrmORBAL::~TfrmORBAL() {
  // The server's sockets may still signal while the labels it updates are
  // being destroyed: it goes first.
  toggle_.reset();
  server_.reset();
}

void TfrmORBAL::ConnectHandlers() {
  // Each publication selects and scrolls to the newest row, so the list follows the log's tail.
  connect(&log_, &LogModel::Published, this, [this](int last) {
    const QModelIndex index = log_.index(last);
    lbRapport->setCurrentIndex(index);
    lbRapport->scrollTo(index);
  });

  // A checkable action flips its own check before `triggered`; the
  // handlers own the check marks, so they put them back first.
  connect(tbtnArreter, &QAction::triggered, this, &TfrmORBAL::ShutDown);
  connect(smnuFermer, &QAction::triggered, this, &TfrmORBAL::ShutDown);
  connect(tbVeille, &QAction::triggered, this, &TfrmORBAL::Excuterenarrireplan1Click);
  connect(smnuVeille, &QAction::triggered, this, &TfrmORBAL::Excuterenarrireplan1Click);
  connect(tbtnEORBAL, &QAction::triggered, this, [this](bool checked) {
    tbtnEORBAL->setChecked(!checked);
    tbtnEORBALClick();
  });
  connect(tbtnConfig, &QAction::triggered, this, &TfrmORBAL::smnuConfigClick);
  connect(smnuConfig, &QAction::triggered, this, &TfrmORBAL::smnuConfigClick);
  connect(tbRapport, &QAction::triggered, this, [this](bool checked) {
    tbRapport->setChecked(!checked);
    Rapport1Click();
  });
  connect(mnuRapport, &QAction::triggered, this, [this](bool checked) {
    mnuRapport->setChecked(!checked);
    Rapport1Click();
  });
  connect(smnuBEtat, &QAction::triggered, this, [this](bool checked) {
    smnuBEtat->setChecked(!checked);
    smnuBEtatClick();
  });
  connect(btnImprimer, &QAction::triggered, this, &TfrmORBAL::smnuImpClick);
  connect(smnuImp, &QAction::triggered, this, &TfrmORBAL::smnuImpClick);
  connect(smnuEffacer, &QAction::triggered, this, &TfrmORBAL::Effacerlafentrederapport1Click);
  connect(smnuSauver, &QAction::triggered, this, [this] { Sauvegarderlerapport1Click(); });
  connect(smnuSiteUne, &QAction::triggered, this, &TfrmORBAL::smnuSiteUneClick);
  connect(smnuApropos, &QAction::triggered, this, &TfrmORBAL::smnuAproposClick);

  connect(btnChoixVIDHOSP, &QPushButton::clicked, this, &TfrmORBAL::btnChoixVIDHOSPClick);
  connect(btngenANOHOSP, &QPushButton::clicked, this, &TfrmORBAL::btngenANOHOSPClick);
  connect(btnExpANOHOSP, &QPushButton::clicked, this, &TfrmORBAL::btnExpANOHOSPClick);
  connect(btnVisuRapANOHOSP, &QPushButton::clicked, this, &TfrmORBAL::btnVisuRapANOHOSPClick);
  connect(btnImpRapANOHOSP, &QPushButton::clicked, this, &TfrmORBAL::btnImpRapANOHOSPClick);

  connect(&tray_, &Tray::OpenRequested, this, &TfrmORBAL::mnuOpenClick);
  connect(&tray_, &Tray::CloseRequested, this, &TfrmORBAL::ShutDown);
  connect(&tray_, &Tray::AboutRequested, this, &TfrmORBAL::smnuAproposClick);
  // A window hidden in a tray that went away would be out of reach.
  connect(&tray_, &Tray::IconLost, this, [this] {
    if (isHidden() && state_ == State::Running) showMinimized();
  });
}

void TfrmORBAL::FormCreate() {
  setWindowTitle(WindowCaption(GetProductVersion(), ORBAL_DEMO_AUTHORITY));
  const Answer ready = dialogs_->Message(
      BoxKind::Information,
      QStringLiteral("Veuillez introduire la disquette IMAGE DORE.\nCliquez sur [OK] lorsque vous êtes prêt(e)"),
      Buttons::OkCancel);
  // A stop signal while the prompt was open has ended the program already.
  if (state_ == State::Ended) {
    ArrangeLeftPanel();
    return;
  }
  // Cancel, or closing the prompt, ends with status 0 before the key is touched; ArrangeLeftPanel
  // still runs on every path out of FormCreate.
  if (ready != Answer::Ok) {
    End(0);
    ArrangeLeftPanel();
    return;
  }
  // A non-zero code is turned into its message by LoadFailureMessage and ends the program with
  // status 1.
  const std::int32_t loaded = services_.key.load();
  if (loaded != 0) {
    dialogs_->ShowError(QString::fromUtf8(LoadFailureMessage(loaded)));
    End(1);
    ArrangeLeftPanel();
    return;
  }
  tray_.SetTip(QString::fromLatin1(orbal::kApplicationTitle));
  tray_.Add();
  ShowLastRunDate();
  // The window counts as Running before the toggle's click starts the server. Rapport1Click then
  // flips the log view, and Clear drops any lines logged during start-up.
  state_ = State::Running;
  tbtnEORBALClick();
  Rapport1Click();
  log_.Clear();
  ArrangeLeftPanel();
}

void TfrmORBAL::ShowLastRunDate() { lblDateTt->setText(LastRunLabel(batch::ReadLastRunDate())); }

// The status is kept because main returns it when start-up never reached Running; the quit call
// has no running loop to end then.
void TfrmORBAL::End(int status) {
  state_ = State::Ended;
  exitStatus_ = status;
  services_.quit(status);
}

void TfrmORBAL::ShutDown() {
  // Requests from the tray, a menu or a signal do nothing once shut-down has begun or the window
  // has not started.
  if (state_ != State::Running) return;
  if (runner_->Running()) {
    // The run ends first: the key must outlive its last record.
    shutDownPending_ = true;
    return;
  }
  state_ = State::Ending;
  // No connection may be served once the key is wiped: the server and every
  // connection stop before the wipe, not with the window.
  if (server_->IsListening()) server_->Stop();
  services_.key.wipe();
  tray_.Remove();
  // Pending events, such as those of the stopped server and the removed icon, are handled before
  // the question box opens.
  QCoreApplication::processEvents();
  // After a stop signal the log is not offered for saving, and the program ends at once.
  if (!signalled_ && log_.LineCount() > 0 &&
      dialogs_->Message(BoxKind::Confirmation, QStringLiteral("Voulez-vous sauvegarder le rapport ?"),
                        Buttons::YesNo) == Answer::Yes) {
    // A refused write would otherwise leave a program without key nor
    // server running on: the person chooses again, or cancels.
    while (Sauvegarderlerapport1Click() == SaveOutcome::Failed) {
    }
  }
  End(0);
}

void TfrmORBAL::ShutDownOnSignal() {
  signalled_ = true;
  // While the start-up prompt is open, ending is enough: FormCreate then sees Ended and returns
  // without loading the key.
  if (state_ == State::Starting)
    End(0);
  else
    ShutDown();
}

void TfrmORBAL::ActivationFailed(const QString& message) {
  dialogs_->Message(BoxKind::Plain, message);
  tray_.Remove();
  QCoreApplication::processEvents();
  // The program ends without its shut-down sequence; the key goes all the same.
  services_.key.wipe();
  // Status 1, like a failed key load.
  End(1);
}

void TfrmORBAL::closeEvent(QCloseEvent* event) {
  // A close is accepted only during or after shut-down; otherwise the window goes to the tray or
  // is minimised, and the server keeps running.
  if (state_ == State::Ending || state_ == State::Ended) {
    event->accept();
    return;
  }
  event->ignore();
  Excuterenarrireplan1Click();
}

bool TfrmORBAL::event(QEvent* event) {
  // Status tips are intercepted. Qt sends an empty tip when the pointer leaves an action, and that
  // brings back the connections text.
  if (event->type() != QEvent::StatusTip) return QMainWindow::event(event);
  hint_ = static_cast<QStatusTipEvent*>(event)->tip();
  stbPanel2->setText(hint_.isEmpty() ? connectionsText_ : hint_);
  return true;
}

void TfrmORBAL::SetActionHint(QAction& action, const QString& hint) {
  // Checks whether this action's hint is the one on screen before changing it, so that a flipped
  // hint, such as the log button's, replaces the text under the person's eyes.
  const bool inSight = !hint_.isEmpty() && hint_ == action.statusTip();
  action.setToolTip(hint);
  action.setStatusTip(hint);
  if (!inSight) return;
  hint_ = hint;
  stbPanel2->setText(hint);
}

void TfrmORBAL::SetConnectionsText(const QString& text) {
  // The text is always remembered, but shown only when no hint covers the panel.
  connectionsText_ = text;
  if (hint_.isEmpty()) stbPanel2->setText(text);
}

bool TfrmORBAL::ServerActive() const { return server_->IsListening(); }

void TfrmORBAL::RestartServer() {
  // Two toggle clicks in a row: for an active server, a stop and then a start.
  tbtnEORBALClick();
  tbtnEORBALClick();
}

void TfrmORBAL::tbtnEORBALClick() { toggle_->Click(); }

void TfrmORBAL::AddLogLine(std::string_view windows1252) { log_.Append(windows1252); }

void TfrmORBAL::Rapport1Click() {
  // The menu item's check mark is the single source of truth; the list's visibility, the toolbar
  // mark and the hint all follow it.
  const bool shown = !mnuRapport->isChecked();
  mnuRapport->setChecked(shown);
  lbRapport->setVisible(shown);
  tbRapport->setChecked(shown);
  SetActionHint(*tbRapport,
                shown ? QStringLiteral("Masquer la fenêtre de Log") : QStringLiteral("Afficher la fenêtre de Log"));
}

void TfrmORBAL::smnuBEtatClick() {
  const bool shown = !smnuBEtat->isChecked();
  smnuBEtat->setChecked(shown);
  statusBar()->setVisible(shown);
}

void TfrmORBAL::Effacerlafentrederapport1Click() {
  // The log is cleared unless the person chose to save and the write failed; a cancelled save
  // dialog still clears it.
  if (dialogs_->Message(BoxKind::Confirmation, QStringLiteral("Voulez-vous sauvegarder le Log ?"), Buttons::YesNo) ==
          Answer::Yes &&
      Sauvegarderlerapport1Click() == SaveOutcome::Failed)
    return;
  log_.Clear();
}

// Three outcomes let callers tell a cancelled dialog from a failed write: ShutDown asks again only
// after a failure, and clearing stops only then.
TfrmORBAL::SaveOutcome TfrmORBAL::Sauvegarderlerapport1Click() {
  const std::optional<QString> path =
      dialogs_->SaveFile({QStringLiteral("Fichiers Log (*.log)|*.log|Fichiers Texte (*.txt)|*.txt|Tous (*.*)|*.*"),
                          QStringLiteral("logorbal.log"), QStringLiteral("log")});
  if (!path) return SaveOutcome::Cancelled;
  QString error;
  if (!SaveLog(log_, *path, &error)) {
    dialogs_->ShowError(error);
    return SaveOutcome::Failed;
  }
  return SaveOutcome::Saved;
}

void TfrmORBAL::smnuImpClick() {
  // An empty log prints nothing and shows no box.
  if (log_.LineCount() == 0) return;
  // The printer lives only for this print; a null one makes PrintLog report the failure.
  const std::unique_ptr<QPrinter> printer = services_.printer();
  PrintLog(log_, printer.get(), *dialogs_);
}

void TfrmORBAL::Excuterenarrireplan1Click() {
  // Without the icon a hidden window could never be shown again.
  if (tray_.IconShown())
    hide();
  else
    showMinimized();
}

void TfrmORBAL::ShowWindow() {
  // showNormal first restores a minimised window, then raise and activateWindow bring it to the
  // front.
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
}

void TfrmORBAL::mnuOpenClick() { ShowWindow(); }

void TfrmORBAL::ShowModal(QDialog* dialog) {
  // A dialog not yet given (null) is ignored, so the actions work before SetAboutBox and
  // SetConfIPDialog.
  if (dialog) services_.showModal(*dialog);
}

void TfrmORBAL::smnuAproposClick() { ShowModal(aboutBox_); }
void TfrmORBAL::smnuConfigClick() { ShowModal(frmConfIP_); }
void TfrmORBAL::smnuSiteUneClick() { dialogs_->OpenWithDesktop(services_.webAddress); }

void TfrmORBAL::btnChoixVIDHOSPClick() {
  const std::optional<QString> path =
      dialogs_->OpenFile({QStringLiteral("Fichiers Texte (*.txt)|*.txt|Tous (*.*)|*.*"), QString(), QString()});
  if (!path) return;
  edtVIDHOSP->setText(*path);
  edtVIDHOSP->setToolTip(*path);
}

void TfrmORBAL::btngenANOHOSPClick() {
  // Ignored while a run is going on.
  if (runner_->Running()) return;
  // encodeName gives the file-system bytes Run expects; an empty field gives an empty path.
  const std::string path = QFile::encodeName(edtVIDHOSP->text()).toStdString();
  // The first callback shows the date to display and reports an error when the date could not be
  // stored; the second performs the run itself.
  batch::RunDated(
      [this](const batch::LastRunDate& date) {
        lblDateTt->setText(FromBytes(date.shown));
        if (!date.stored) dialogs_->ShowError(FromBytes(date.error));
      },
      [&] { return runner_->Run(path); });
  // A ShutDown asked for during the run was deferred; it happens now that Run has returned and the
  // key is no longer needed.
  if (shutDownPending_) {
    shutDownPending_ = false;
    ShutDown();
  }
}

void TfrmORBAL::btnExpANOHOSPClick() { ExportAnoHosp(*dialogs_); }
void TfrmORBAL::btnVisuRapANOHOSPClick() { ViewReport(*dialogs_); }
// The report printer service is passed through, so tests can give their own.
void TfrmORBAL::btnImpRapANOHOSPClick() { PrintReport(*dialogs_, services_.reportPrinter); }

}  // namespace orbal::app
