// The main window over real objects: the build's demo key, a real server on
// loopback, real conversions in a program folder of the test's own; the
// person in front is a script.
#include "app/morbal.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPrinter>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include <csignal>

#include "app/key_library.h"
#include "app/log_file.h"
#include "app/tray.h"
#include "base/windows1252.h"
#include "batch/conversion.h"
#include "batch/work_folder_lock.h"
#include "engine/anonym.h"
#include "platform/locale_format.h"
#include "tests/app/app_test_support.h"
#include "tests/support/memory_reader.h"

namespace orbal::app::testing {
namespace {

using Shown = ScriptedDialogs::Shown;

// The start-up prompt. Tests compare whole message lists against it, so it must match exactly.
const QString kPrompt =
    QStringLiteral("Veuillez introduire la disquette IMAGE DORE.\nCliquez sur [OK] lorsque vous êtes prêt(e)");

// Copies the stored lines as raw bytes, whether or not they have been published to the view yet.
std::vector<std::string> LogLines(TfrmORBAL& w) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < w.Log().LineCount(); ++i) lines.emplace_back(w.Log().Line(i));
  return lines;
}

// The text to find is given as Windows-1252 bytes because log lines are kept in that encoding; a
// UTF-8 literal would not match accented text.
bool AnyLineContains(TfrmORBAL& w, std::string_view windows1252) {
  for (const std::string& line : LogLines(w))
    if (line.find(windows1252) != std::string::npos) return true;
  return false;
}

// The answer the server should send, from the same anonymisation with its trailing NUL kept, so it
// matches the bytes on the wire.
std::string Expected(std::string_view request) { return std::string(AnonymiseRequest(request).withNul()); }

// --- Start-up ---

TEST_F(WindowTest, CancelAtThePromptEndsSilentlyWithoutCallingTheLibrary) {
  // Cancel and No must both take the refusal path. calls_ and dialogs_ are reset at the end of
  // each pass, since one test builds two windows.
  for (const Answer answer : {Answer::Cancel, Answer::No}) {
    MakeWindow();
    dialogs_.AnswerNext(answer);
    window_->FormCreate();
    EXPECT_EQ(window_->CurrentState(), TfrmORBAL::State::Ended);
    EXPECT_EQ(calls_.loads, 0);
    EXPECT_FALSE(window_->TrayIcon().Added());
    EXPECT_FALSE(window_->Server().IsListening());
    // Exactly one message: the library is never reached, so no error box follows the prompt.
    ASSERT_EQ(dialogs_.Messages(), std::vector<QString>{kPrompt});
    EXPECT_EQ(dialogs_.shown()[0].buttons, Buttons::OkCancel);
    EXPECT_EQ(calls_.quits, std::vector<int>{0});
    calls_ = {};
    dialogs_ = {};
  }
}

TEST_F(WindowTest, EachFatalLoadResultEndsTheProgramWithItsMessage) {
  const struct {
    std::int32_t result;
    QString message;
  } cases[] = {
      {1, QStringLiteral("ERREUR FATALE : problème d'allocation mémoire")},
      {2, QStringLiteral("ERREUR FATALE : l'image contenue sur la diquette est non conforme ou altérée")},
      {3, QStringLiteral("ERREUR FATALE : l'image est absente")},
  };
  for (const auto& c : cases) {
    // The load override returns each fatal result without calling the real library; the expected
    // wipe count is zero.
    MakeWindow([&] { return c.result; });
    dialogs_.AnswerNext(Answer::Ok);
    window_->FormCreate();
    EXPECT_EQ(window_->CurrentState(), TfrmORBAL::State::Ended) << c.result;
    ASSERT_EQ(dialogs_.Messages(), (std::vector<QString>{kPrompt, c.message}));
    // shown()[1] is the box that follows the prompt, the one about the load result.
    EXPECT_EQ(dialogs_.shown()[1].kind, BoxKind::Error);
    EXPECT_FALSE(window_->TrayIcon().Added());
    EXPECT_FALSE(window_->Server().IsListening());
    EXPECT_EQ(calls_.quits, std::vector<int>{1});
    EXPECT_EQ(calls_.wipes, 0);
    calls_ = {};
    dialogs_ = {};
  }
}

TEST_F(WindowTest, ASuccessfulStartShowsAStoppedServerAndAnEmptyShownLog) {
  StartWindow();
  TfrmORBAL& w = *window_;
  EXPECT_EQ(calls_.loads, 1);
  // These suites are built with the demo authority only.
  EXPECT_EQ(w.windowTitle(), QStringLiteral("ORBAL %1.%2.%3 DEMO")
                                 .arg(ORBAL_TEST_VERSION_MAJOR)
                                 .arg(ORBAL_TEST_VERSION_MINOR)
                                 .arg(ORBAL_TEST_VERSION_RELEASE));
  // An empty log at start is what keeps the shut-down from asking to save it.
  EXPECT_EQ(w.Log().LineCount(), 0u);
  EXPECT_EQ(w.stbPanel1->text(), QStringLiteral("Mode serveur désactivé"));
  EXPECT_EQ(w.stbPanel2->text(), QString());
  EXPECT_TRUE(w.TrayIcon().Added());
  EXPECT_EQ(w.TrayIcon().IconName(), QStringLiteral("OFFORBAL"));
  EXPECT_EQ(w.TrayIcon().Tip(), QStringLiteral("ORBAL"));
  EXPECT_FALSE(w.Server().IsListening());
  EXPECT_FALSE(w.tbtnEORBAL->isChecked());
  EXPECT_EQ(w.tbtnEORBAL->toolTip(), QStringLiteral("Activer e-ORBAL"));
  EXPECT_TRUE(w.lbRapport->isVisibleTo(&w));
  EXPECT_TRUE(w.mnuRapport->isChecked());
  EXPECT_TRUE(w.tbRapport->isChecked());
  EXPECT_EQ(w.tbRapport->toolTip(), QStringLiteral("Masquer la fenêtre de Log"));
  EXPECT_EQ(w.lblDateTt->text(), QStringLiteral("Pas de traitement antérieur"));
  EXPECT_EQ(dialogs_.Messages(), std::vector<QString>{kPrompt});
  EXPECT_TRUE(calls_.quits.empty());
}

// At the window's smallest size every control of the local steps is whole
// in sight, its text too.
TEST_F(WindowTest, EveryStepIsWholeInSightAtTheSmallestWindow) {
  StartWindow();
  TfrmORBAL& w = *window_;
  w.show();
  w.resize(w.minimumSize());
  // Visibility and size are waited for rather than assumed after show and resize.
  ASSERT_TRUE(WaitFor([&] { return w.isVisible() && w.size() == w.minimumSize(); }));
  // One more pass of the loop lets the layouts settle before geometry is read.
  QCoreApplication::processEvents();
  const QRect body = w.centralWidget()->geometry();
  for (QWidget* control :
       std::initializer_list<QWidget*>{w.lblTitre, w.lblDateTt, w.edtVIDHOSP, w.btnChoixVIDHOSP, w.btngenANOHOSP,
                                       w.btnExpANOHOSP, w.btnVisuRapANOHOSP, w.btnImpRapANOHOSP}) {
    // Each control's rectangle is mapped into window coordinates, the same coordinates as the
    // central widget's geometry, so containment can be tested directly.
    const QRect at(control->mapTo(&w, QPoint(0, 0)), control->size());
    EXPECT_TRUE(control->isVisible()) << control->metaObject()->className();
    EXPECT_TRUE(body.contains(at)) << control->metaObject()->className() << " " << at.x() << "," << at.y();
  }
}

// A hint shows in the second panel while the first keeps the server's
// mode: at the smallest window every hint must still be whole there.
TEST_F(WindowTest, EveryHintIsWholeInTheStatusBarAtTheSmallestWindow) {
  StartWindow();
  TfrmORBAL& w = *window_;
  w.show();
  w.resize(w.minimumSize());
  ASSERT_TRUE(WaitFor([&] { return w.isVisible() && w.size() == w.minimumSize(); }));
  // Every action with a status tip is replayed as a QStatusTipEvent sent to the window, as
  // hovering would produce it.
  for (QAction* action : w.findChildren<QAction*>()) {
    const QString hint = action->statusTip();
    if (hint.isEmpty()) continue;
    QStatusTipEvent tip(hint);
    QApplication::sendEvent(&w, &tip);
    QCoreApplication::processEvents();
    ASSERT_EQ(w.stbPanel2->text(), hint);
    // The panel's inner width must be at least the hint's width in the panel's font, so no hint is
    // cut off.
    const int room = w.stbPanel2->contentsRect().width();
    EXPECT_GE(room, w.stbPanel2->fontMetrics().horizontalAdvance(hint)) << hint.toStdString();
  }
}

// The desktop program's load, in a child process of its own so that this
// one stays open to debuggers: once it has run, another process of the
// same user cannot read the child's memory.
TEST(KeyLoad, ClosesTheProcessMemoryToOtherProcesses) {
  orbal::test::DropTracingPrivilege();
  const orbal::test::HeldChild child([] { Brume1KeyLibrary().load(); });
  ASSERT_GT(child.pid(), 0);
  EXPECT_FALSE(orbal::test::AnotherProcessReadsMemoryOf(child.pid()));
}

// A site's build says nothing more than the version; the demo build says
// "DEMO", so that a screen shows which key a machine runs.
TEST(WindowCaption, SaysDemoOnlyForTheDemoAuthority) {
  // Only the first three parts appear in the caption; for example, 3.0, 3 and 12 give ORBAL 3.0.3,
  // with DEMO added only when the flag is true.
  const ProductVersion v{"ORBAL", "3.0", "3", "12"};
  EXPECT_EQ(WindowCaption(v, false), QStringLiteral("ORBAL 3.0.3"));
  EXPECT_EQ(WindowCaption(v, true), QStringLiteral("ORBAL 3.0.3 DEMO"));
}

TEST(LastRunLabel, ShowsTheStoredMomentOrNoEarlierRun) {
  // The default locale is saved and restored, so later tests keep their own formats.
  const QLocale previous;
  QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
  const QDateTime moment(QDate(2006, 9, 5), QTime(14, 3, 7));
  // The stored text uses the locale's short date format plus a time, the form LastRunLabel reads
  // back and turns into the long French date.
  const std::string stored = moment.toString(QLocale().dateFormat(QLocale::ShortFormat) + " hh:mm:ss").toStdString();
  EXPECT_EQ(LastRunLabel(stored), QStringLiteral("mardi 5 septembre 2006 - 14:03:07"));
  // The stored placeholder, an empty text, an impossible date and a word must all give the same
  // label.
  for (const std::string text : {"Pas de traitement ant\xE9rieur", "", "31/02/2006 10:00:00", "hier"})
    EXPECT_EQ(LastRunLabel(text), QStringLiteral("Pas de traitement antérieur")) << text;
  QLocale::setDefault(previous);
}

// --- Server ---

TEST_F(WindowTest, TheServerToggledFromTheWindowAnswersARealClient) {
  StartWindow();
  TfrmORBAL& w = *window_;
  // trigger goes through the action as a click would, so the checked state, tooltip, status panel
  // and tray change together.
  w.tbtnEORBAL->trigger();
  ASSERT_TRUE(w.Server().IsListening());
  const int port = w.Server().ListeningPort();
  EXPECT_TRUE(w.tbtnEORBAL->isChecked());
  EXPECT_EQ(w.tbtnEORBAL->toolTip(), QStringLiteral("Désactiver e-ORBAL"));
  EXPECT_EQ(w.stbPanel1->text(), QStringLiteral("Mode serveur activé"));
  EXPECT_EQ(w.TrayIcon().IconName(), QStringLiteral("ONORBAL"));
  EXPECT_EQ(w.TrayIcon().Tip(), QStringLiteral("ORBAL à l'écoute sur le port %1").arg(port));

  LoopbackClient client(port);
  ASSERT_TRUE(client.connected());
  const std::string request = FullRecord(7);
  ASSERT_TRUE(client.Send(request));
  // Receive waits until 103 bytes have come or the server closed; the expected value includes the
  // trailing NUL.
  EXPECT_EQ(client.Receive(103), Expected(request));
  // The connection count reaches the panel later, so the test waits for it.
  ASSERT_TRUE(WaitFor([&] { return w.stbPanel2->text() == QStringLiteral("1 connexion(s) active(s)"); }));
  // Publish flushes pending lines to the model now, so the row counts below can be compared with
  // LineCount.
  w.Log().Publish();
  EXPECT_TRUE(AnyLineContains(w,
                              ": e-ORBAL \xE0 l'\xE9"
                              "coute"));
  EXPECT_TRUE(AnyLineContains(w,
                              ": connexion de [127.0.0.1](loopback.test) accept\xE9"
                              "e"));
  EXPECT_EQ(w.lbRapport->model()->rowCount(), static_cast<int>(w.Log().LineCount()));
  // The view's current row follows the newest line.
  EXPECT_EQ(w.lbRapport->currentIndex().row(), w.lbRapport->model()->rowCount() - 1);

  w.tbtnEORBAL->trigger();
  EXPECT_FALSE(w.Server().IsListening());
  // Turning the server off ends existing connections, which the client sees as an end of stream.
  EXPECT_TRUE(client.WaitClosed());
  EXPECT_EQ(w.TrayIcon().IconName(), QStringLiteral("OFFORBAL"));
}

TEST_F(WindowTest, AnActivationFailureEndsTheProgramAfterItsMessage) {
  QTcpServer taken;
  // A port held by this process, written into orbal.par, makes the window's activation fail.
  ASSERT_TRUE(taken.listen(QHostAddress::AnyIPv4, 0));
  WriteParameters("[G\xE9n\xE9ral]\r\nPort=" + std::to_string(taken.serverPort()) + "\r\n");
  StartWindow();
  window_->tbtnEORBALClick();
  EXPECT_EQ(dialogs_.Messages().back(), QStringLiteral("Problème avec la socket: e-ORBAL ne peut être activé !"));
  EXPECT_EQ(dialogs_.shown().back().kind, BoxKind::Plain);
  EXPECT_FALSE(window_->TrayIcon().Added());
  EXPECT_EQ(window_->CurrentState(), TfrmORBAL::State::Ended);
  EXPECT_EQ(calls_.quits, std::vector<int>{1});
  // One wipe: the key loaded at start-up is wiped on the way out.
  EXPECT_EQ(calls_.wipes, 1);
}

TEST_F(WindowTest, ClosingTheWindowKeepsTheProgramServing) {
  StartWindow();
  TfrmORBAL& w = *window_;
  w.show();
  w.tbtnEORBALClick();
  ASSERT_TRUE(w.Server().IsListening());
  for (const std::function<void()>& send : std::vector<std::function<void()>>{
           [&] { w.close(); }, [&] { w.tbVeille->trigger(); }, [&] { w.smnuVeille->trigger(); }}) {
    w.showNormal();
    // Each pass first restores the window and waits until it is shown normally, so the command
    // acts on a visible window.
    ASSERT_TRUE(WaitFor([&] { return w.isVisible() && !w.isMinimized(); }));
    send();
    // Offscreen there is no tray: the window minimises instead of hiding,
    // so that it can still be reached.
    ASSERT_FALSE(Tray::Available());
    EXPECT_TRUE(WaitFor([&] { return w.isMinimized(); }));
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.CurrentState(), TfrmORBAL::State::Running);
    // A new client in each pass shows that the server still answers after the window went away.
    LoopbackClient client(w.Server().ListeningPort());
    ASSERT_TRUE(client.Send(FullRecord(3)));
    EXPECT_EQ(client.Receive(103), Expected(FullRecord(3)));
    // The tray's open action is the way back, and the wait below confirms it.
    w.TrayIcon().OpenAction()->trigger();
    EXPECT_TRUE(WaitFor([&] { return !w.isMinimized(); }));
  }
  EXPECT_TRUE(calls_.quits.empty());
}

// The tray host may start after the program, or stop: the window hides only
// while its icon is on a tray, and comes back when the icon goes.
TEST_F(WindowTest, ATrayThatComesLateGetsTheIconAndOnlyThenVeilleHides) {
  bool trayThere = false;
  // trayAvailable_ reads trayThere each time it is asked, so flipping the flag changes what the
  // window sees on its next probe.
  trayAvailable_ = [&] { return trayThere; };
  StartWindow();
  TfrmORBAL& w = *window_;
  w.show();
  ASSERT_TRUE(WaitFor([&] { return w.isVisible(); }));
  w.tbVeille->trigger();
  // No tray yet, so no icon is shown and Veille falls back to minimising.
  EXPECT_FALSE(w.TrayIcon().IconShown());
  EXPECT_TRUE(WaitFor([&] { return w.isMinimized(); }));
  EXPECT_TRUE(w.isVisible());

  w.showNormal();
  trayThere = true;
  // The window notices the tray on its own; the test only waits for it.
  ASSERT_TRUE(WaitFor([&] { return w.TrayIcon().IconShown(); }));
  w.tbVeille->trigger();
  // Only now, with the icon on a tray, does Veille hide the window.
  EXPECT_TRUE(WaitFor([&] { return !w.isVisible(); }));

  trayThere = false;
  // When the tray goes, the window comes back, minimised, with its icon gone.
  EXPECT_TRUE(WaitFor([&] { return w.isVisible() && !w.TrayIcon().IconShown(); }));
  EXPECT_TRUE(w.isMinimized());
  EXPECT_EQ(w.CurrentState(), TfrmORBAL::State::Running);
}

// --- Shut-down ---

TEST_F(WindowTest, EachCloseCommandStopsTheServerBeforeTheKeyIsWiped) {
  const std::function<QAction*(TfrmORBAL&)> commands[] = {
      [](TfrmORBAL& w) { return w.tbtnArreter; },
      [](TfrmORBAL& w) { return w.smnuFermer; },
      [](TfrmORBAL& w) { return w.TrayIcon().CloseAction(); },
  };
  for (const auto& command : commands) {
    StartWindow();
    TfrmORBAL& w = *window_;
    w.tbtnEORBALClick();
    LoopbackClient client(w.Server().ListeningPort());
    ASSERT_TRUE(client.Send(FullRecord(1)));
    // A first full answer proves the connection works before the second request is sent and left
    // unanswered.
    ASSERT_EQ(client.Receive(103).size(), 103u);
    // A request on its way when the program is told to end.
    ASSERT_TRUE(client.Send(FullRecord(2)));
    command(w)->trigger();
    // listeningAtWipe holds one entry for the single wipe; false there means the server had
    // stopped before the key was wiped.
    EXPECT_EQ(calls_.listeningAtWipe, std::vector<bool>{false});
    EXPECT_FALSE(w.TrayIcon().Added());
    EXPECT_EQ(calls_.quits, std::vector<int>{0});
    EXPECT_EQ(w.CurrentState(), TfrmORBAL::State::Ended);
    // Nothing answered after the wipe: the connection just ends.
    EXPECT_TRUE(client.WaitClosed());
    // The client is already closed, so the wait ends at once and no new byte comes.
    EXPECT_EQ(client.Receive(1), "");
    calls_ = {};
    dialogs_ = {};
  }
}

// A real signal to the window in a real process: the server stops, then
// the key is wiped and the tray icon removed; the log holds the server's
// lines, yet no one is asked to save it.
class StopSignalTest : public ::testing::TestWithParam<int> {};

TEST_P(StopSignalTest, EndsThroughTheShutDownWithoutTheSaveQuestion) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const std::filesystem::path bin = QCoreApplication::applicationDirPath().toStdString();
  // The child runs from the test binary's folder with its own copy of the dosdevices tree, so its
  // key load finds the same files in a folder of its own.
  std::filesystem::copy(bin / "dosdevices", folder.filePath("dosdevices").toStdString(),
                        std::filesystem::copy_options::recursive);
  WriteBytes(folder.filePath("orbal.par").toStdString(),
             "[G\xE9n\xE9ral]\r\nPort=0\r\n[IP Autorises]\r\nNombreIP=1\r\nIP1=127.0.0.1\r\n");
  QProcess child;
  child.start(QString::fromStdString((bin / "orbal_signal_child").string()), {folder.path()});
  ASSERT_TRUE(child.waitForStarted(5000));
  std::string output;
  const auto read = [&] {
    output += child.readAllStandardOutput().toStdString();
    return output;
  };
  // The first full line the child writes is awaited; the listening port is parsed from it.
  ASSERT_TRUE(WaitFor([&] { return read().find('\n') != std::string::npos; })) << output;
  int port = 0;
  ASSERT_EQ(std::sscanf(output.c_str(), "listening %d", &port), 1) << output;

  LoopbackClient client(port);
  ASSERT_TRUE(client.Send(FullRecord(5)));
  EXPECT_EQ(client.Receive(103).size(), 103u);
  ::kill(static_cast<pid_t>(child.processId()), GetParam());
  ASSERT_TRUE(child.waitForFinished(10000));
  read();
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(child.exitCode(), 0);
  // The child's report must hold these two lines in this order.
  EXPECT_NE(output.find("wipe listening=0\nend status=0 tray=0 boxes=1\n"), std::string::npos) << output;
  EXPECT_TRUE(client.WaitClosed());
}

INSTANTIATE_TEST_SUITE_P(
    Signals, StopSignalTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP), [](const ::testing::TestParamInfo<int>& info) {
      // Names each instance after its signal instead of its index.
      return std::string(info.param == SIGTERM ? "SIGTERM" : info.param == SIGINT ? "SIGINT" : "SIGHUP");
    });

TEST_F(WindowTest, TheToolbarOffersNoMenuThatHidesIt) {
  StartWindow();
  TfrmORBAL& w = *window_;
  w.show();
  auto* bar = w.findChild<QToolBar*>(QStringLiteral("ToolBar1"));
  ASSERT_NE(bar, nullptr);
  ASSERT_TRUE(WaitFor([&] { return bar->isVisible(); }));
  bool menuShown = false;
  // A menu would wait in its own loop: this closes it, so the test ends.
  QTimer::singleShot(300, [&] {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      menuShown = true;
      menu->close();
    }
  });
  // A point inside the toolbar, 4 pixels from its right edge, at half its height.
  const QPoint at(bar->width() - 4, bar->height() / 2);
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, bar->mapToGlobal(at));
  QApplication::sendEvent(bar, &event);
  // Running the loop for 400 ms outlasts the 300 ms timer, so the probe has run before the checks.
  RunEventLoopFor(400);
  EXPECT_FALSE(menuShown);
  EXPECT_TRUE(bar->isVisible());
}

TEST_F(WindowTest, ShutDownAsksToSaveTheLogOnlyWhenItHasALine) {
  const QString question = QStringLiteral("Voulez-vous sauvegarder le rapport ?");
  // Empty log: no question.
  StartWindow();
  // Empty log: only the start-up prompt was ever shown.
  window_->ShutDown();
  EXPECT_EQ(dialogs_.Messages(), std::vector<QString>{kPrompt});
  EXPECT_EQ(calls_.quits, std::vector<int>{0});

  // One line, "Oui", a path: saved, then the end.
  calls_ = {};
  dialogs_ = {};
  StartWindow();
  window_->AddLogLine("une ligne");
  dialogs_.AnswerNext(Answer::Yes);
  // The save path is queued in advance; the one line is written with a CR LF ending.
  dialogs_.ChooseNext(Path("fin.log"));
  window_->ShutDown();
  EXPECT_EQ(dialogs_.Messages(), (std::vector<QString>{kPrompt, question}));
  EXPECT_EQ(ReadBytes(Path("fin.log").toStdString()), "une ligne\r\n");
  EXPECT_EQ(calls_.quits, std::vector<int>{0});

  // A refused write asks for another place rather than leaving a program
  // without key running on.
  calls_ = {};
  dialogs_ = {};
  StartWindow();
  window_->AddLogLine("une ligne");
  dialogs_.AnswerNext(Answer::Yes);
  dialogs_.ChooseNext(Path("absent/fin.log"));
  // The second save dialog is cancelled. UnusedAnswers of zero proves the window asked again
  // exactly once after the failed write.
  dialogs_.ChooseNext(std::nullopt);
  window_->ShutDown();
  EXPECT_EQ(dialogs_.Messages().back(), QStringLiteral("Impossible d'écrire dans %1").arg(Path("absent/fin.log")));
  EXPECT_EQ(dialogs_.UnusedAnswers(), 0u);
  EXPECT_EQ(calls_.quits, std::vector<int>{0});
}

// --- The log ---

TEST_F(WindowTest, ClearAlwaysAsksAndKeepsTheLogOnlyWhenTheSaveFailed) {
  const QString question = QStringLiteral("Voulez-vous sauvegarder le Log ?");
  const struct {
    const char* name;
    bool withLine;
    Answer answer;
    std::optional<QString> path;
    bool kept;
  } cases[] = {
      {"empty, No", false, Answer::No, std::nullopt, false},
      {"a line, No", true, Answer::No, std::nullopt, false},
      {"a line, Yes, cancelled", true, Answer::Yes, std::nullopt, false},
      {"a line, Yes, saved", true, Answer::Yes, QString(), false},
      {"a line, Yes, refused", true, Answer::Yes, QStringLiteral("/nonexistent/x.log"), true},
  };
  StartWindow();
  TfrmORBAL& w = *window_;
  for (const auto& c : cases) {
    w.Log().Clear();
    if (c.withLine) w.AddLogLine("ligne");
    dialogs_ = {};
    dialogs_.AnswerNext(c.answer);
    // An empty QString in a case picks clear.log in the test folder, nullopt cancels the save
    // dialog, and a path under /nonexistent makes the write fail.
    if (c.answer == Answer::Yes) dialogs_.ChooseNext(c.path && c.path->isEmpty() ? Path("clear.log") : c.path);
    w.smnuEffacer->trigger();
    ASSERT_FALSE(dialogs_.Messages().empty()) << c.name;
    EXPECT_EQ(dialogs_.Messages().front(), question) << c.name;
    // Only a failed write keeps the line; a cancelled save still clears.
    EXPECT_EQ(w.Log().LineCount(), c.kept ? 1u : 0u) << c.name;
    EXPECT_EQ(dialogs_.UnusedAnswers(), 0u) << c.name;
  }
  // Only the saved case wrote clear.log, and no later case touches it.
  EXPECT_EQ(ReadBytes(Path("clear.log").toStdString()), "ligne\r\n");
}

TEST_F(WindowTest, SaveWritesEveryLineInWindows1252WithCrLf) {
  StartWindow();
  TfrmORBAL& w = *window_;
  // AddLogLine takes Windows-1252 bytes and Log().Append takes a QString; both must come out in
  // the same encoding.
  w.AddLogLine("premi\xE8re");
  w.Log().Append(QStringLiteral("deuxième"));
  w.AddLogLine("");
  // The old content is longer than the new, so a leftover tail would show if the save did not
  // replace the file.
  WriteBytes(Path("old.log").toStdString(), "former content that is longer\r\n");
  dialogs_.ChooseNext(Path("old.log"));
  w.smnuSauver->trigger();
  // Each line gets CR LF, the empty third line included, so three lines give three endings.
  EXPECT_EQ(ReadBytes(Path("old.log").toStdString()), "premi\xE8re\r\ndeuxi\xE8me\r\n\r\n");
  const Shown& save = dialogs_.shown().back();
  EXPECT_EQ(save.what, Shown::What::SaveFile);
  EXPECT_EQ(save.text, QStringLiteral("logorbal.log"));
  EXPECT_EQ(save.filter, QStringLiteral("Fichiers Log (*.log)|*.log|Fichiers Texte (*.txt)|*.txt|Tous (*.*)|*.*"));
  EXPECT_EQ(save.defaultSuffix, QStringLiteral("log"));
  EXPECT_EQ(w.smnuSauver->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));

  // Cancelled: nothing written.
  w.smnuSauver->trigger();
  EXPECT_FALSE(std::filesystem::exists(Path("logorbal.log").toStdString()));
}

// Reads the PDF back as text with pdftotext; returns an empty string if it does not finish within
// 30 seconds.
std::string PdfText(const QString& pdf) {
  QProcess p;
  p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
  if (!p.waitForFinished(30000)) return {};
  return p.readAllStandardOutput().toStdString();
}

TEST_F(WindowTest, PrintSendsTheHeaderAndEveryIndentedLineToThePrinter) {
  StartWindow();
  TfrmORBAL& w = *window_;
  // Nothing to print: nothing happens.
  w.btnImprimer->trigger();
  EXPECT_FALSE(std::filesystem::exists(Path("log.pdf").toStdString()));
  EXPECT_EQ(dialogs_.Messages().size(), 1u);

  if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
    GTEST_SKIP() << "pdftotext (poppler-utils) is not installed: the printed page cannot be read back";
  w.AddLogLine(
      "12/03/2024 10:00:00: e-ORBAL \xE0 l'\xE9"
      "coute");
  w.smnuImp->trigger();
  EXPECT_EQ(dialogs_.Messages().back(), QStringLiteral("Document envoyé à l'imprimante !"));
  EXPECT_EQ(dialogs_.shown().back().kind, BoxKind::Information);
  // The fixture's printer hook writes log.pdf in the test folder.
  const std::string text = PdfText(Path("log.pdf"));
  const ProductVersion v = GetProductVersion();
  // The dash rule, the title, the version line, the print date and the log line must all appear,
  // the accents read back as UTF-8.
  for (const std::string& expected :
       {std::string(57, '-'), std::string("*** RAPPORT DE TRAITEMENT ***"),
        "VERSION : ORBAL " + v.Version + "." + v.Release + "." + v.Build, std::string("DATE D'IMPRESSION : "),
        std::string("12/03/2024 10:00:00: e-ORBAL à l'écoute")})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
}

TEST(PrintedLogHeader, IsTheNineLinesByteForByte) {
  const QDateTime moment(QDate(2006, 9, 5), QTime(14, 3, 7));
  // The version parts join as 3.0.3.0. The lines are indented five spaces, with two blank lines
  // before and one after, nine in all.
  const QStringList header = PrintedLogHeader({"ORBAL", "3.0", "3", "0"}, moment);
  const QString date = QString::fromStdString(Windows1252ToUtf8(FormatLongDateTime(moment)));
  EXPECT_EQ(header, (QStringList{"", "", "     " + QString(57, '-'),
                                 "                   *** RAPPORT DE TRAITEMENT ***              ", "",
                                 "     VERSION : ORBAL 3.0.3.0", "     DATE D'IMPRESSION : " + date,
                                 "     " + QString(57, '-'), ""}));
}

TEST_F(WindowTest, APrinterThatCannotBeOpenedIsTold) {
  StartWindow();
  window_->AddLogLine("ligne");
  QPrinter printer;
  printer.setOutputFormat(QPrinter::PdfFormat);
  // A PDF path inside a missing folder makes opening the printer fail.
  printer.setOutputFileName(Path("absent/log.pdf"));
  PrintLog(window_->Log(), &printer, dialogs_);
  EXPECT_EQ(dialogs_.Messages().back(), QStringLiteral("Problème d'impression du texte !"));
  EXPECT_EQ(dialogs_.shown().back().kind, BoxKind::Error);

  // No printer at all on the machine: never "Document envoyé à l'imprimante !".
  const std::size_t before = dialogs_.Messages().size();
  // A null printer must take the same error path and show exactly one box.
  PrintLog(window_->Log(), nullptr, dialogs_);
  ASSERT_EQ(dialogs_.Messages().size(), before + 1);
  EXPECT_EQ(dialogs_.Messages().back(), QStringLiteral("Problème d'impression du texte !"));
}

TEST_F(WindowTest, HidingTheLogKeepsItsLinesAndTheStatusBarKeepsItsTexts) {
  StartWindow();
  TfrmORBAL& w = *window_;
  w.AddLogLine(
      "gard\xE9"
      "e");
  // The toolbar and menu actions stay in step whichever one is used.
  w.tbRapport->trigger();
  EXPECT_FALSE(w.lbRapport->isVisibleTo(&w));
  EXPECT_FALSE(w.tbRapport->isChecked());
  EXPECT_FALSE(w.mnuRapport->isChecked());
  EXPECT_EQ(w.tbRapport->toolTip(), QStringLiteral("Afficher la fenêtre de Log"));
  w.mnuRapport->trigger();
  EXPECT_TRUE(w.lbRapport->isVisibleTo(&w));
  EXPECT_TRUE(w.tbRapport->isChecked());
  // Rows reach the view only once the log is published, so the count is waited for.
  ASSERT_TRUE(WaitFor([&] { return w.lbRapport->model()->rowCount() == 1; }));
  EXPECT_EQ(w.lbRapport->model()->index(0, 0).data().toString(), QStringLiteral("gardée"));

  w.smnuBEtat->trigger();
  EXPECT_FALSE(w.smnuBEtat->isChecked());
  EXPECT_FALSE(w.statusBar()->isVisibleTo(&w));
  // The server is turned on while the bar is hidden; the first panel must show the new mode once
  // the bar is back.
  w.tbtnEORBALClick();
  w.smnuBEtat->trigger();
  EXPECT_TRUE(w.statusBar()->isVisibleTo(&w));
  EXPECT_EQ(w.stbPanel1->text(), QStringLiteral("Mode serveur activé"));
}

// Hovering a toolbar button shows its hint, never over the server's mode;
// the "e-ORBAL" button shows whether the server is on.
TEST_F(WindowTest, AHintKeepsTheServersModeInSightAndTheSwitchShowsTheState) {
  StartWindow();
  TfrmORBAL& w = *window_;
  w.show();
  ASSERT_TRUE(WaitFor([&] { return w.stbPanel1->isVisible(); }));
  // Icons are compared through their 32x32 images, since QIcon has no equality operator.
  const auto picture = [](const QIcon& icon) { return icon.pixmap(32, 32).toImage(); };
  EXPECT_EQ(picture(w.tbtnEORBAL->icon()), picture(QIcon(IconResource(QStringLiteral("OFFORBAL")))));
  w.tbtnEORBALClick();
  EXPECT_EQ(picture(w.tbtnEORBAL->icon()), picture(QIcon(IconResource(QStringLiteral("ONORBAL")))));

  QWidget* button = w.findChild<QToolBar*>(QStringLiteral("ToolBar1"))->widgetForAction(w.tbtnArreter);
  QStatusTipEvent hover(w.tbtnArreter->statusTip());
  QApplication::sendEvent(button, &hover);
  EXPECT_TRUE(w.stbPanel1->isVisible());
  EXPECT_EQ(w.stbPanel1->text(), QStringLiteral("Mode serveur activé"));
  EXPECT_EQ(w.stbPanel2->text(), QStringLiteral("Quitter le programme"));
  QStatusTipEvent leave{QString()};
  QApplication::sendEvent(button, &leave);
  // An empty tip puts the connection count back in the second panel.
  EXPECT_EQ(w.stbPanel2->text(), QStringLiteral("0 connexion(s) active(s)"));
}

// The pointer that pressed a button still rests on it: its hint in the
// status bar follows the state the press gave it.
TEST_F(WindowTest, TheHintOfAPressedButtonFollowsItsState) {
  StartWindow();
  TfrmORBAL& w = *window_;
  w.show();
  QToolBar* toolbar = w.findChild<QToolBar*>(QStringLiteral("ToolBar1"));
  const struct {
    QAction* action;
    std::function<void()> press;
    QString after;
  } cases[] = {
      {w.tbtnEORBAL, [&] { w.tbtnEORBALClick(); }, QStringLiteral("Désactiver e-ORBAL")},
      {w.tbRapport, [&] { w.Rapport1Click(); }, QStringLiteral("Afficher la fenêtre de Log")},
  };
  for (const auto& c : cases) {
    QStatusTipEvent hover(c.action->statusTip());
    QApplication::sendEvent(toolbar->widgetForAction(c.action), &hover);
    // The button is pressed through its handler while hovered, so the second panel must show the
    // tooltip of the new state.
    c.press();
    EXPECT_EQ(w.stbPanel2->text(), c.after);
    QStatusTipEvent leave{QString()};
    QApplication::sendEvent(toolbar->widgetForAction(c.action), &leave);
  }
  // A hint not in sight stays out of it: the panel keeps its connection count.
  w.tbtnEORBALClick();
  EXPECT_NE(w.stbPanel2->text(), QStringLiteral("Activer e-ORBAL"));
}

// --- Local conversion ---

TEST_F(WindowTest, ChoosingAFileShowsItsPathAndACancelKeepsIt) {
  StartWindow();
  TfrmORBAL& w = *window_;
  dialogs_.ChooseNext(QStringLiteral("/données/vidhosp.txt"));
  w.btnChoixVIDHOSP->click();
  // The second choice is cancelled, and the first path must stay.
  dialogs_.ChooseNext(std::nullopt);
  w.btnChoixVIDHOSP->click();
  EXPECT_EQ(w.edtVIDHOSP->text(), QStringLiteral("/données/vidhosp.txt"));
  EXPECT_EQ(w.edtVIDHOSP->toolTip(), QStringLiteral("/données/vidhosp.txt"));
  EXPECT_TRUE(w.edtVIDHOSP->isReadOnly());
  EXPECT_EQ(dialogs_.shown().back().filter, QStringLiteral("Fichiers Texte (*.txt)|*.txt|Tous (*.*)|*.*"));
}

TEST_F(WindowTest, GenerateConvertsTheChosenFileWhileTheServerKeepsAnswering) {
  // The run waits on its worker thread until a client was answered: the
  // event loop must keep serving for it to end at all.
  std::atomic<bool> answered{false};
  // The conversion waits up to kWaitMs for answered. It ends promptly only if the event loop keeps
  // serving the client while the run is on its worker thread.
  convert_ = [&](const std::string& path, batch::ConversionView& view) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (!answered && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return batch::RunConversion(path, view);
  };
  StartWindow();
  TfrmORBAL& w = *window_;
  w.tbtnEORBALClick();
  const std::string input = Dir() + "vidhosp.txt";
  // Three lines, record 1 twice: the output below is sorted and holds record 1 only once.
  WriteBytes(input, FullRecord(2) + "\r\n" + FullRecord(1) + "\r\n" + FullRecord(1) + "\r\n");
  dialogs_.ChooseNext(QString::fromStdString(input));
  w.btnChoixVIDHOSP->click();

  LoopbackClient client(w.Server().ListeningPort());
  bool progressShownModal = false;
  bool cancelHidden = false;
  QTimer probe;
  probe.start(5);
  // The probe runs while the progress box is open; Receive with ms 0 only polls, so it never holds
  // up the loop.
  QObject::connect(&probe, &QTimer::timeout, [&] {
    if (QProgressDialog* d = dialogs_.OpenProgress()) {
      progressShownModal = d->isVisible() && d->windowModality() == Qt::ApplicationModal;
      cancelHidden = d->findChildren<QPushButton*>().isEmpty();
      if (!answered && client.Receive(103, 0) == Expected(FullRecord(9))) answered = true;
    }
  });
  ASSERT_TRUE(client.Send(FullRecord(9)));
  // The checks right after this click assume it returns only once the run has ended.
  w.btngenANOHOSP->click();
  probe.stop();
  EXPECT_TRUE(answered);
  EXPECT_TRUE(progressShownModal);
  EXPECT_TRUE(cancelHidden);
  EXPECT_NE(w.lblDateTt->text(), QStringLiteral("Pas de traitement antérieur"));
  ASSERT_FALSE(dialogs_.shown().empty());
  EXPECT_EQ(dialogs_.shown().back().what, Shown::What::OpenWithDesktop);
  EXPECT_EQ(dialogs_.shown().back().text, QString::fromStdString(batch::ReportPath()));
  const std::string ano = ReadBytes(batch::AnoHospPath());
  EXPECT_EQ(ano, std::string(AnonymiseRequest(FullRecord(1)).withoutNul()) + "\r\n" +
                     std::string(AnonymiseRequest(FullRecord(2)).withoutNul()) + "\r\n");
  EXPECT_FALSE(w.Runner().Running());
  EXPECT_EQ(dialogs_.BusyTimes(), 1) << "the hourglass during the run";
  EXPECT_FALSE(dialogs_.Busy());
}

// A run held on its worker thread until the test lets it go (or the wait is
// over), so that the test acts while it goes on.
struct HeldRun {
  // Set on the window's thread and read by the worker; the run goes ahead after kWaitMs even if it
  // is never released.
  std::atomic<bool> released{false};

  ConversionRunner::Convert Convert() {
    return [this](const std::string& path, batch::ConversionView& view) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
      while (!released && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return batch::RunConversion(path, view);
    };
  }
};

// Presses "Générer" on a two-record file and calls `act` once, on the
// window's thread, while the run's box shows; then lets the run end.
// Returns whether `act` was called.
bool GenerateAndActDuringTheRun(TfrmORBAL& w, ScriptedDialogs& dialogs, HeldRun& run, const std::string& dir,
                                const std::function<void(QProgressDialog&)>& act) {
  const std::string input = dir + "vidhosp.txt";
  WriteBytes(input, FullRecord(2) + "\r\n" + FullRecord(1) + "\r\n");
  dialogs.ChooseNext(QString::fromStdString(input));
  w.btnChoixVIDHOSP->click();
  bool acted = false;
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    QProgressDialog* d = dialogs.OpenProgress();
    // acted prevents a second call, since the timer keeps firing while the box stays open.
    if (acted || !d || !d->isVisible()) return;
    acted = true;
    act(*d);
    // Releasing only after act means act always sees the run still going.
    run.released = true;
  });
  probe.start(5);
  w.btngenANOHOSP->click();
  // acted is read once click has returned, after the run has ended.
  return acted;
}

std::string ExpectedAnoHosp() {
  // Record 1 comes before record 2: the output is in sorted order, not file order.
  return std::string(AnonymiseRequest(FullRecord(1)).withoutNul()) + "\r\n" +
         std::string(AnonymiseRequest(FullRecord(2)).withoutNul()) + "\r\n";
}

TEST_F(WindowTest, TheProgressBoxSurvivesEscapeAndACloseRequestUntilTheRunEnds) {
  HeldRun run;
  convert_ = run.Convert();
  StartWindow();
  TfrmORBAL& w = *window_;
  w.show();
  bool shownAfter = false;
  bool runningAfter = false;
  bool closeBox = true;
  EXPECT_TRUE(GenerateAndActDuringTheRun(w, dialogs_, run, Dir(), [&](QProgressDialog& d) {
    // The box must have no close button; Escape and close() are then tried anyway.
    closeBox = d.windowFlags().testFlag(Qt::WindowCloseButtonHint);
    QTest::keyClick(&d, Qt::Key_Escape);
    d.close();
    QCoreApplication::processEvents();
    shownAfter = d.isVisible();
    runningAfter = w.Runner().Running();
  }));
  EXPECT_FALSE(closeBox);
  EXPECT_TRUE(shownAfter);
  EXPECT_TRUE(runningAfter);
  // The run went on to its end as if nothing had been pressed.
  EXPECT_EQ(ReadBytes(batch::AnoHospPath()), ExpectedAnoHosp());
  EXPECT_EQ(dialogs_.shown().back().what, Shown::What::OpenWithDesktop);
  EXPECT_EQ(dialogs_.OpenProgress(), nullptr);
  EXPECT_EQ(w.CurrentState(), TfrmORBAL::State::Running);
}

// The key must outlive the run's last record: a "Fermer" during the run
// (the tray's menu stays reachable behind the progress box) shuts down once
// the run has ended, never under it.
TEST_F(WindowTest, FermerDuringARunShutsDownOnlyAfterTheRunEnded) {
  const std::function<QAction*(TfrmORBAL&)> commands[] = {
      [](TfrmORBAL& w) { return w.tbtnArreter; },
      [](TfrmORBAL& w) { return w.TrayIcon().CloseAction(); },
  };
  for (const auto& command : commands) {
    HeldRun run;
    convert_ = run.Convert();
    StartWindow();
    TfrmORBAL& w = *window_;
    const std::string expected = ExpectedAnoHosp();
    int wipesDuringRun = -1;
    // The values set here fail the checks below unless act ran and overwrote them.
    TfrmORBAL::State stateDuringRun = TfrmORBAL::State::Ended;
    EXPECT_TRUE(GenerateAndActDuringTheRun(w, dialogs_, run, Dir(), [&](QProgressDialog&) {
      command(w)->trigger();
      wipesDuringRun = calls_.wipes;
      stateDuringRun = w.CurrentState();
    }));
    EXPECT_EQ(wipesDuringRun, 0);
    EXPECT_EQ(stateDuringRun, TfrmORBAL::State::Running);
    // The one wipe came after the run, when no conversion was running.
    EXPECT_EQ(calls_.runningAtWipe, std::vector<bool>{false});
    EXPECT_EQ(ReadBytes(batch::AnoHospPath()), expected);
    EXPECT_EQ(w.CurrentState(), TfrmORBAL::State::Ended);
    EXPECT_EQ(calls_.quits, std::vector<int>{0});
    calls_ = {};
    dialogs_ = {};
  }
}

TEST_F(WindowTest, GenerateWithoutAFileStillStoresTheDateAndOpensTheReport) {
  StartWindow();
  TfrmORBAL& w = *window_;
  // No file was chosen, so the run is given an empty path and its report says so.
  w.btngenANOHOSP->click();
  EXPECT_NE(w.lblDateTt->text(), QStringLiteral("Pas de traitement antérieur"));
  // The run's date is stored in orbal.par under DateTt.
  EXPECT_NE(ReadBytes(Dir() + "orbal.par").find("DateTt="), std::string::npos);
  ASSERT_EQ(dialogs_.shown().back().what, Shown::What::OpenWithDesktop);
  const std::string report = ReadBytes(batch::ReportPath());
  EXPECT_NE(report.find("FICHIER VID-HOSP : \r\n"), std::string::npos);
  EXPECT_NE(report.find("ERREUR FATALE : le fichier VID-HOSP indiqu\xE9 est introuvable !"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(batch::AnoHospPath()));
}

TEST_F(WindowTest, AtTheEndOfARunAReportNoApplicationOpensIsToldWithItsPlace) {
  StartWindow();
  // The next open through the desktop reports failure, so the window must fall back to telling
  // where the report is.
  dialogs_.DesktopOpens(false);
  window_->btngenANOHOSP->click();
  ASSERT_GE(dialogs_.shown().size(), 2u);
  // end()[-2] is the second-to-last box: the open attempt, which is followed by the information
  // box.
  EXPECT_EQ(dialogs_.shown().end()[-2].what, Shown::What::OpenWithDesktop);
  EXPECT_EQ(dialogs_.shown().back().kind, BoxKind::Information);
  EXPECT_TRUE(dialogs_.Messages().back().endsWith(QString::fromStdString(batch::ReportPath())));
}

// As people expect on this kind of desktop, Return and Enter press the
// button that has the focus.
TEST_F(WindowTest, ReturnAndEnterPressTheFocusedButton) {
  StartWindow();
  TfrmORBAL& w = *window_;
  const std::size_t before = dialogs_.Messages().size();
  // With no earlier run files, each button answers with its not-found box, which shows the key
  // press reached it.
  QTest::keyClick(w.btnVisuRapANOHOSP, Qt::Key_Return);
  QTest::keyClick(w.btnExpANOHOSP, Qt::Key_Enter);
  const std::vector<QString> all = dialogs_.Messages();
  EXPECT_EQ(std::vector<QString>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
            (std::vector<QString>{QStringLiteral("Rapport introuvable !"),
                                  QStringLiteral("Fichier ANO-HOSP introuvable !")}));
}

TEST_F(WindowTest, ARunThatFailsShowsItsErrorInABox) {
  StartWindow();
  TfrmORBAL& w = *window_;
  // A work folder that is a file: the report cannot be created.
  WriteBytes(Dir() + "tmp", "not a folder");
  w.btngenANOHOSP->click();
  ASSERT_FALSE(dialogs_.Messages().empty());
  EXPECT_TRUE(dialogs_.Messages().back().startsWith(
      QStringLiteral("ERREUR GRAVE : problème lors de la création du fichier ANO-HOSP !")));
  EXPECT_EQ(dialogs_.shown().back().kind, BoxKind::Error);
}

// Another conversion (orbal-cli, or another person's desktop) holds the
// program folder: "Générer" says so in a box and touches nothing.
TEST_F(WindowTest, GenerateWhileAnotherConversionRunsShowsItInABox) {
  StartWindow();
  TfrmORBAL& w = *window_;
  std::filesystem::create_directories(batch::WorkDirectory());
  WriteBytes(batch::AnoHospPath(), "the other run's result\r\n");
  // The lock is taken as another run would take it, and held for the rest of the test.
  const batch::WorkFolderLock other(batch::WorkDirectory());
  ASSERT_TRUE(other.Held());
  w.btngenANOHOSP->click();
  ASSERT_FALSE(dialogs_.Messages().empty());
  EXPECT_EQ(dialogs_.Messages().back(), QString::fromUtf8(Windows1252ToUtf8(batch::kConversionInProgress)));
  EXPECT_EQ(dialogs_.shown().back().kind, BoxKind::Error);
  EXPECT_EQ(ReadBytes(batch::AnoHospPath()), "the other run's result\r\n");
  EXPECT_FALSE(w.Runner().Running());
}

TEST_F(WindowTest, TheMenusOpenTheDialogsAndTheWebAddress) {
  StartWindow();
  TfrmORBAL& w = *window_;
  QDialog about;
  about.setObjectName(QStringLiteral("AboutBox"));
  QDialog conf;
  conf.setObjectName(QStringLiteral("frmConfIP"));
  // The window shows these dialogs through showModal, which here only records their object names.
  w.SetAboutBox(&about);
  w.SetConfIPDialog(&conf);
  w.smnuApropos->trigger();
  w.TrayIcon().AboutAction()->trigger();
  w.smnuConfig->trigger();
  w.tbtnConfig->trigger();
  // About is opened twice, from the menu and from the tray, and the configuration dialog twice,
  // from the menu and from the toolbar.
  EXPECT_EQ(calls_.modals, (std::vector<std::string>{"AboutBox", "AboutBox", "frmConfIP", "frmConfIP"}));
  w.smnuSiteUne->trigger();
  EXPECT_EQ(dialogs_.shown().back().what, Shown::What::OpenWithDesktop);
  EXPECT_EQ(dialogs_.shown().back().text, QStringLiteral("file:///usr/share/doc/orbal/README.md"));
}

TEST_F(WindowTest, StepsThreeToFiveLookForTheLastRunsFiles) {
  StartWindow();
  TfrmORBAL& w = *window_;
  const std::size_t before = dialogs_.Messages().size();
  w.btnExpANOHOSP->click();
  w.btnVisuRapANOHOSP->click();
  // Before any run, the steps find no files: one not-found box for the export, one for each report
  // step.
  w.btnImpRapANOHOSP->click();
  const std::vector<QString> all = dialogs_.Messages();
  const std::vector<QString> shown(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
  EXPECT_EQ(shown,
            (std::vector<QString>{QStringLiteral("Fichier ANO-HOSP introuvable !"),
                                  QStringLiteral("Rapport introuvable !"), QStringLiteral("Rapport introuvable !")}));
}

TEST_F(WindowTest, RestartServerKeepsAnActiveServerListening) {
  StartWindow();
  TfrmORBAL& w = *window_;
  EXPECT_FALSE(w.ServerActive());
  w.tbtnEORBALClick();
  ASSERT_TRUE(w.ServerActive());
  w.RestartServer();
  EXPECT_TRUE(w.ServerActive());
  // The port is read again after the restart, and the server must still answer on it.
  LoopbackClient client(w.Server().ListeningPort());
  ASSERT_TRUE(client.Send(FullRecord(4)));
  EXPECT_EQ(client.Receive(103), Expected(FullRecord(4)));
}

}  // namespace
}  // namespace orbal::app::testing
