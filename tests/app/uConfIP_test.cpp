// The parameters dialog over a real parameter file in a program directory
// of each test's own. The person's part is played with key presses and
// clicks on the dialog's own controls; boxes take scripted answers.
#include "app/uConfIP.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/scripted_dialogs.h"
#include "app/server_control.h"
#include "app/server_toggle.h"
#include "base/windows1252.h"
#include "engine/anonym.h"
#include "platform/program_directory.h"
#include "server/eorbal_server.h"
#include "server/server_parameters.h"
#include "tests/app/toggle_view_recorder.h"
#include "tests/support/loopback_client.h"
#include "tests/support/server_view_recorder.h"
#include "tests/support/vidhosp_record.h"

namespace orbal::app {
namespace {

using orbal::testing::FullRecord;
using orbal::testing::LoopbackClient;

// The restart question must match this exact text, character for character, wherever it is
// compared.
const QString kRestartQuestion =
    QStringLiteral("Vous devez redémarrer e-ORBAL pour prendre en compte les modifications. Redémarrer maintemant ?");

// The window's side, recorded: whether the server runs, and the restarts
// asked for.
class RecordingServerControl : public ServerControl {
 public:
  bool ServerActive() const override { return active; }
  void RestartServer() override { ++restarts; }

  // Tests set active before pressing OK to choose whether a question is expected. restarts counts
  // RestartServer calls.
  bool active = false;
  int restarts = 0;
};

// Reads the file's raw bytes with no conversion. A file that cannot be opened yields an empty
// string.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class ConfIPTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(directory_.isValid());
    SetProgramDirectoryForTesting(directory_.path().toStdString());
  }
  void TearDown() override {
    // The dialog is destroyed first, while the program directory still points at this test's
    // folder.
    dialog_.reset();
    SetProgramDirectoryForTesting("");
  }

  // Expectations are written as UTF-8 literals such as "Général". The file itself holds
  // Windows-1252 bytes, so WriteParameters converts on the way in and Parameters converts back.
  static void WriteParameters(const std::string& utf8) {
    std::ofstream(ParameterFilePath(), std::ios::binary) << Utf8ToWindows1252(utf8);
  }
  static std::string Parameters() { return Windows1252ToUtf8(ReadBytes(ParameterFilePath())); }

  // The dialog is built once per test and only shown again on later calls. A second Open therefore
  // checks what a new showing does to an existing dialog.
  TfrmConfIP& Open() {
    if (!dialog_) dialog_ = std::make_unique<TfrmConfIP>(dialogs_, server_);
    dialog_->show();
    return *dialog_;
  }

  void Click(QPushButton* button) {
    // A disabled button would silently ignore the click. The assertion fails instead and names the
    // button.
    ASSERT_TRUE(button->isEnabled()) << button->text().toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
  }
  void TypeAddress(const char* keys) {
    dialog_->mskIP->setFocus();
    // The cursor goes to position 0 so the first key lands in the first group. The keys then pass
    // through the field's input mask as a person's would.
    dialog_->mskIP->setCursorPosition(0);
    QTest::keyClicks(dialog_->mskIP, QString::fromLatin1(keys));
  }
  void AddAddress(const char* keys) {
    TypeAddress(keys);
    Click(dialog_->btnAddIP);
  }
  void TypePort(const char* keys) {
    QLineEdit* field = dialog_->edtPort;
    field->setFocus();
    // Select-all plus Delete empties the field the way a user edit does. That sets isModified(),
    // which the port tests rely on. Calling TypePort("") leaves the field empty.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    field->setCursorPosition(0);
    QTest::keyClicks(field, QString::fromLatin1(keys));
  }
  void SelectLine(int row) {
    QListWidget* list = dialog_->lbIPAuth;
    // Clicks the centre of the row's rectangle on the viewport, so selection goes through the
    // list's own mouse handling and drives btnOter's enabling.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
  }
  std::vector<QString> Lines() const {
    std::vector<QString> lines;
    for (int i = 0; i < dialog_->lbIPAuth->count(); ++i) lines.push_back(dialog_->lbIPAuth->item(i)->text());
    return lines;
  }

  QTemporaryDir directory_;
  ScriptedDialogs dialogs_;
  RecordingServerControl server_;
  std::unique_ptr<TfrmConfIP> dialog_;
};

TEST_F(ConfIPTest, IsAFixedDialogWithTheGivenTextsLeftOnlyThroughItsButtons) {
  TfrmConfIP& d = Open();
  EXPECT_EQ(d.windowTitle(), QStringLiteral("Paramètres e-ORBAL"));
  EXPECT_EQ(d.size(), QSize(314, 303));
  // Equal minimum and maximum sizes mean the dialog cannot be resized.
  EXPECT_EQ(d.minimumSize(), d.maximumSize());
  EXPECT_FALSE(d.windowFlags() & Qt::WindowCloseButtonHint);
  std::vector<QString> labels;
  for (const QLabel* l : d.findChildren<QLabel*>()) labels.push_back(l->text());
  EXPECT_EQ(labels, (std::vector<QString>{QStringLiteral("Port:"), QStringLiteral("Nouvelle adresse:")}));
  EXPECT_EQ(d.btnAddIP->text(), QStringLiteral("Ajouter"));
  EXPECT_EQ(d.grpIPAuth->title(), QStringLiteral("Listes des machines autorisées: "));
  EXPECT_EQ(d.btnOter->text(), QStringLiteral("Enlever"));
  EXPECT_EQ(d.btnOK->text(), QStringLiteral("OK"));
  EXPECT_EQ(d.btnAnnuler->text(), QStringLiteral("Annuler"));
  EXPECT_EQ(d.mskIP->displayText(), QStringLiteral("___.___.___.___"));

  // Escape, a close request and Enter must each leave the dialog open. Only the buttons end it.
  QTest::keyClick(&d, Qt::Key_Escape);
  EXPECT_TRUE(d.isVisible()) << "Escape closed the dialog";
  d.close();
  EXPECT_TRUE(d.isVisible()) << "a close request from the desktop closed the dialog";
  QTest::keyClick(d.mskIP, Qt::Key_Return);
  EXPECT_TRUE(d.isVisible()) << "Enter pressed a button";
  Click(d.btnAnnuler);
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(d.result(), QDialog::Rejected);
}

TEST_F(ConfIPTest, ShowsTheFileAndTheDefaultPortWhenThereIsNone) {
  Open();
  // With no parameter file, the default port 8007 shows and the list is empty.
  EXPECT_EQ(dialog_->edtPort->text(), QStringLiteral("8007"));
  EXPECT_TRUE(Lines().empty());
  dialog_->hide();

  // NombreIP=3 with IP2 missing and IP4 past the count. Only IP1 and IP3 are listed: a missing key
  // is skipped, and keys beyond NombreIP are ignored.
  WriteParameters(
      "[Général]\r\nPort=10007\r\n[IP Autorises]\r\nNombreIP=3\r\nIP1=192.168.1.10\r\nIP3=10.0.0.5\r\n"
      "IP4=10.9.9.9\r\n");
  Open();
  EXPECT_EQ(dialog_->edtPort->text(), QStringLiteral("10007"));
  EXPECT_FALSE(dialog_->edtPort->isModified());
  EXPECT_EQ(Lines(), (std::vector<QString>{QStringLiteral("192.168.1.10"), QStringLiteral("10.0.0.5")}));
  EXPECT_FALSE(dialog_->btnOter->isEnabled());
}

TEST_F(ConfIPTest, OkWithoutChangesRewritesTheFileAsksNothingAndCloses) {
  // Keys beyond NombreIP and blanks around '=' do not survive a rewrite.
  WriteParameters(
      "[Général]\r\nPort = 10007\r\n[IP Autorises]\r\nNombreIP=2\r\nIP1=192.168.1.10\r\nIP2=10.0.0.5\r\n"
      "IP3=10.9.9.9\r\n");
  // The server runs, yet nothing changed, so no restart question may be asked.
  server_.active = true;
  Click(Open().btnOK);
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_EQ(dialog_->result(), QDialog::Accepted);
  EXPECT_TRUE(dialogs_.shown().empty());
  EXPECT_EQ(server_.restarts, 0);
  // The rewrite drops the blanks around '=' and the IP3 line beyond NombreIP=2.
  EXPECT_EQ(Parameters(),
            "[Général]\r\nPort=10007\r\n[IP Autorises]\r\nNombreIP=2\r\nIP1=192.168.1.10\r\nIP2=10.0.0.5\r\n");
}

// The address holds a non-ASCII byte. The check is made on raw bytes, so any change to it in the
// read-and-write round trip fails the test.
TEST_F(ConfIPTest, AHandWrittenAddressIsWrittenBackByteForByte) {
  const std::string bytes =
      "[IP Autorises]\r\nNombreIP=1\r\nIP1=poste\x81"
      "compta\r\n";
  std::ofstream(ParameterFilePath(), std::ios::binary) << bytes;
  Click(Open().btnOK);
  EXPECT_NE(ReadBytes(ParameterFilePath())
                .find("IP1=poste\x81"
                      "compta\r\n"),
            std::string::npos);
}

struct PortChangeCase {
  bool serverActive;
  // The expected number of RestartServer calls after OK.
  std::optional<Answer> answer;  // nothing: no question expected
  int restarts;
};

// Names each case in gtest's output, for example "active, Yes" or "stopped".
void PrintTo(const PortChangeCase& c, std::ostream* os) {
  *os << (c.serverActive ? "active" : "stopped");
  if (c.answer) *os << (*c.answer == Answer::Yes ? ", Yes" : ", No");
}

class PortChangeTest : public ConfIPTest, public ::testing::WithParamInterface<PortChangeCase> {};

// Active with Yes gives one restart; active with No gives none; stopped gives no question and no
// restart. The new port is written in all three cases.
TEST_P(PortChangeTest, AsksForARestartOnlyWhileTheServerRuns) {
  WriteParameters("[Général]\r\nPort=8007\r\n");
  server_.active = GetParam().serverActive;
  if (GetParam().answer) dialogs_.AnswerNext(*GetParam().answer);
  Open();
  TypePort("9001");
  EXPECT_TRUE(dialog_->edtPort->isModified());
  Click(dialog_->btnOK);
  EXPECT_FALSE(dialog_->isVisible());
  // Zero unused answers proves the scripted answer was consumed by the question.
  EXPECT_EQ(dialogs_.UnusedAnswers(), 0u);
  if (GetParam().answer) {
    ASSERT_EQ(dialogs_.shown().size(), 1u);
    EXPECT_EQ(dialogs_.shown()[0].text, kRestartQuestion);
    EXPECT_EQ(dialogs_.shown()[0].kind, BoxKind::Confirmation);
    EXPECT_EQ(dialogs_.shown()[0].buttons, Buttons::YesNo);
  } else {
    EXPECT_TRUE(dialogs_.shown().empty());
  }
  EXPECT_EQ(server_.restarts, GetParam().restarts);
  // The file had no [IP Autorises] section, yet the rewrite adds one with NombreIP=0.
  EXPECT_EQ(Parameters(), "[Général]\r\nPort=9001\r\n[IP Autorises]\r\nNombreIP=0\r\n");
}

INSTANTIATE_TEST_SUITE_P(ServerStates, PortChangeTest,
                         ::testing::Values(PortChangeCase{true, Answer::Yes, 1}, PortChangeCase{true, Answer::No, 0},
                                           PortChangeCase{false, std::nullopt, 0}));

TEST_F(ConfIPTest, APortOf10007SurvivesAPlainOk) {
  WriteParameters("[Général]\r\nPort=10007\r\n");
  Click(Open().btnOK);
  // 10007 is checked both as the text stored in the file and as the port the server reads.
  EXPECT_EQ(IniFile(ParameterFilePath()).ReadString("Général"_w1252, "Port", ""), "10007");
  EXPECT_EQ(ReadServerSettings().port, 10007);
}

TEST_F(ConfIPTest, AHexadecimalPortIsShownAndWrittenAsTheServerReadsIt) {
  // 0x1F47 is 1·4096 + 15·256 + 4·16 + 7 = 8007, so the field shows 8007 and the file is rewritten
  // in decimal.
  WriteParameters("[Général]\r\nPort=0x1F47\r\n");
  Open();
  EXPECT_EQ(dialog_->edtPort->text(), QStringLiteral("8007"));
  Click(dialog_->btnOK);
  EXPECT_EQ(IniFile(ParameterFilePath()).ReadString("Général"_w1252, "Port", ""), "8007");
}

TEST_F(ConfIPTest, APortAbove65535IsRefusedAndNothingIsWritten) {
  WriteParameters("[Général]\r\nPort=8007\r\n");
  const std::string before = ReadBytes(ParameterFilePath());
  server_.active = true;
  Open();
  TypePort("70000");
  // The field itself accepts 70000; the refusal only comes at OK.
  ASSERT_EQ(dialog_->edtPort->text(), QStringLiteral("70000"));
  Click(dialog_->btnOK);
  // After the refusal the dialog stays open and the file is byte-identical. No restart happens
  // even though the server runs.
  EXPECT_TRUE(dialog_->isVisible());
  EXPECT_EQ(dialogs_.Messages(),
            (std::vector<QString>{QStringLiteral("Port invalide : le port doit être compris entre 0 et 65535 !")}));
  EXPECT_EQ(ReadBytes(ParameterFilePath()), before);
  EXPECT_EQ(server_.restarts, 0);
}

TEST_F(ConfIPTest, AnEmptyPortFieldWritesTheDefaultPort) {
  WriteParameters("[Général]\r\nPort=9000\r\n");
  Open();
  TypePort("");
  Click(dialog_->btnOK);
  // An empty port field falls back to the default 8007.
  EXPECT_EQ(IniFile(ParameterFilePath()).ReadString("Général"_w1252, "Port", ""), "8007");
}

struct TypedAddress {
  const char* keys;
  // The display text, underscores included, before Ajouter is pressed.
  const char* shown;  // the field before "Ajouter"
  const char* added;
};

void PrintTo(const TypedAddress& c, std::ostream* os) { *os << '"' << c.keys << '"'; }

class TypedAddressTest : public ConfIPTest, public ::testing::WithParamInterface<TypedAddress> {};

TEST_P(TypedAddressTest, AddsTheNormalisedAddressAndEmptiesTheField) {
  Open();
  TypeAddress(GetParam().keys);
  EXPECT_EQ(dialog_->mskIP->displayText().toStdString(), GetParam().shown);
  Click(dialog_->btnAddIP);
  EXPECT_TRUE(dialogs_.shown().empty());
  EXPECT_EQ(Lines(), std::vector<QString>{QString::fromLatin1(GetParam().added)});
  EXPECT_EQ(dialog_->mskIP->displayText(), QStringLiteral("___.___.___.___"));
  EXPECT_TRUE(dialog_->IsListModified());
}

INSTANTIATE_TEST_SUITE_P(Keys, TypedAddressTest,
                         ::testing::Values(TypedAddress{"192.168.1.5", "192.168.1__.5__", "192.168.1.5"},
                                           TypedAddress{"192168001010", "192.168.001.010", "192.168.1.10"},
                                           TypedAddress{"10.0.0.99", "10_.0__.0__.99_", "10.0.0.99"},
                                           TypedAddress{"1.2", "1__.2__.___.___", "1.2.0.0"},
                                           // Letters have no place in the field.
                                           TypedAddress{"12a7.0.0.1", "127.0__.0__.1__", "127.0.0.1"},
                                           TypedAddress{"", "___.___.___.___", "0.0.0.0"}));

TEST_F(ConfIPTest, AnUntouchedFieldAddsTheNullAddress) {
  Click(Open().btnAddIP);
  Click(dialog_->btnOK);
  EXPECT_EQ(ReadAuthorisedAddresses(IniFile(ParameterFilePath())), std::vector<std::string>{"0.0.0.0"});
}

// Typed, a group cannot pass 255: the digit that would make it so is
// refused, and the next keys go on as if it had not been pressed.
TEST_F(ConfIPTest, ADigitThatWouldMakeAGroupAbove255IsRefused) {
  // For "999", the first two 9s make 99 and the third would make 999, so it is refused and the
  // field shows 99_. For "256…", the 6 is refused and the '.' moves on to the next group.
  const struct {
    const char* keys;
    const char* shown;
  } cases[] = {
      {"192.168.1.300", "192.168.1__.30_"},
      {"256.255.1.1", "25_.255.1__.1__"},
      {"999", "99_.___.___.___"},
  };
  Open();
  for (const auto& c : cases) {
    dialog_->mskIP->clear();
    TypeAddress(c.keys);
    EXPECT_EQ(dialog_->mskIP->displayText().toStdString(), c.shown) << c.keys;
  }
}

// A text that reaches the field some other way than typed keys is still
// checked at "Ajouter".
TEST_F(ConfIPTest, AGroupAbove255IsRefusedAtAjouterAndTheFieldKept) {
  Open();
  // setText bypasses the key filter, so the field really holds 300 in its last group.
  dialog_->mskIP->setText(QStringLiteral("192.168.1.300"));
  ASSERT_EQ(dialog_->mskIP->displayText(), QStringLiteral("192.168.1__.300"));
  Click(dialog_->btnAddIP);
  EXPECT_EQ(dialogs_.Messages(),
            (std::vector<QString>{
                QStringLiteral("Adresse invalide : chaque nombre d'une adresse doit être compris entre 0 et 255 !")}));
  EXPECT_EQ(dialogs_.shown()[0].kind, BoxKind::Error);
  EXPECT_TRUE(Lines().empty());
  // After the refusal the list is untouched and the field keeps its text, so it can be corrected.
  EXPECT_FALSE(dialog_->IsListModified());
  EXPECT_EQ(dialog_->mskIP->displayText(), QStringLiteral("192.168.1__.300"));
}

// Wherever the click lands in the empty field, typing starts with the first
// group; after "Ajouter" the next address is typed at once.
TEST_F(ConfIPTest, AnAddressTypedAfterAClickAnywhereInTheEmptyFieldIsStoredAsTyped) {
  Open().activateWindow();
  // The window must be active for the mouse click to give the field focus.
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog_.get()));
  QLineEdit* field = dialog_->mskIP;
  // The field is clicked at two-thirds of its width, near its right edge, and at one-third.
  for (const int x : {field->width() * 2 / 3, field->width() - 4, field->width() / 3}) {
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(x, field->height() / 2));
    QTest::keyClicks(field, QStringLiteral("10.1.2.3"));
    Click(dialog_->btnAddIP);
    EXPECT_EQ(Lines().back(), QStringLiteral("10.1.2.3")) << x;
    // Focus stays in the field after Ajouter, so the next keys type a new address straight away.
    EXPECT_TRUE(field->hasFocus()) << x;
    QTest::keyClicks(field, QStringLiteral("4.5"));
    EXPECT_EQ(field->displayText(), QStringLiteral("4__.5__.___.___")) << x;
    // The field is emptied so each round starts from a blank field.
    field->clear();
  }
  EXPECT_TRUE(dialogs_.shown().empty());
}

TEST_F(ConfIPTest, TheSameAddressTwiceKeepsBothLines) {
  Open();
  AddAddress("10.0.0.5");
  AddAddress("10.0.0.5");
  Click(dialog_->btnOK);
  // Duplicates are kept as two numbered lines. With no file beforehand, [IP Autorises] comes
  // before [Général].
  EXPECT_EQ(Parameters(), "[IP Autorises]\r\nNombreIP=2\r\nIP1=10.0.0.5\r\nIP2=10.0.0.5\r\n[Général]\r\nPort=8007\r\n");
}

TEST_F(ConfIPTest, EnleverWaitsForASelectionAndRemovesOnlyIt) {
  WriteParameters("[IP Autorises]\r\nNombreIP=3\r\nIP1=10.0.0.1\r\nIP2=10.0.0.2\r\nIP3=10.0.0.3\r\n");
  Open();
  EXPECT_FALSE(dialog_->btnOter->isEnabled());
  SelectLine(1);
  EXPECT_TRUE(dialog_->btnOter->isEnabled());
  Click(dialog_->btnOter);
  EXPECT_EQ(Lines(), (std::vector<QString>{QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.3")}));
  // Removing a line clears the selection, so Enlever is disabled again until another click.
  EXPECT_FALSE(dialog_->btnOter->isEnabled());
  EXPECT_TRUE(dialog_->lbIPAuth->selectedItems().isEmpty());
  EXPECT_TRUE(dialog_->IsListModified());
}

TEST_F(ConfIPTest, RemovingTheLastAddressWritesAnEmptyList) {
  WriteParameters("[Général]\r\nPort=8007\r\n[IP Autorises]\r\nNombreIP=1\r\nIP1=10.0.0.1\r\n");
  server_.active = true;
  // The server runs and the list changed, so the restart question comes. It is answered No.
  dialogs_.AnswerNext(Answer::No);
  Open();
  SelectLine(0);
  Click(dialog_->btnOter);
  Click(dialog_->btnOK);
  EXPECT_EQ(dialogs_.Messages(), std::vector<QString>{kRestartQuestion});
  // Removing the only address still writes the section, with NombreIP=0.
  EXPECT_EQ(Parameters(), "[Général]\r\nPort=8007\r\n[IP Autorises]\r\nNombreIP=0\r\n");
}

TEST_F(ConfIPTest, AnnulerAfterRemovalsLeavesTheFileAndTheNextShowingRereadsIt) {
  WriteParameters("[Général]\r\nPort=8007\r\n[IP Autorises]\r\nNombreIP=2\r\nIP1=10.0.0.1\r\nIP2=10.0.0.2\r\n");
  const std::string before = ReadBytes(ParameterFilePath());
  server_.active = true;
  Open();
  SelectLine(0);
  // Row 0 is removed twice, emptying both lines, and the port is changed too before Annuler.
  Click(dialog_->btnOter);
  SelectLine(0);
  Click(dialog_->btnOter);
  TypePort("9");
  ASSERT_TRUE(Lines().empty());
  Click(dialog_->btnAnnuler);
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_EQ(ReadBytes(ParameterFilePath()), before);
  EXPECT_TRUE(dialogs_.shown().empty());

  // The second showing rereads the file: both lines come back, and the port shows 8007,
  // unmodified.
  Open();
  EXPECT_FALSE(dialog_->IsListModified());
  EXPECT_EQ(Lines(), (std::vector<QString>{QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.2")}));
  EXPECT_EQ(dialog_->edtPort->text(), QStringLiteral("8007"));
  EXPECT_FALSE(dialog_->edtPort->isModified());
}

TEST_F(ConfIPTest, AReadOnlyParameterFileKeepsTheDialogOpenWithItsContents) {
  WriteParameters("[Général]\r\nPort=8007\r\n[IP Autorises]\r\nNombreIP=1\r\nIP1=10.0.0.1\r\n");
  const std::string before = ReadBytes(ParameterFilePath());
  // The file is made read-only, so OK's write fails.
  ASSERT_EQ(::chmod(ParameterFilePath().c_str(), 0444), 0);
  server_.active = true;
  Open();
  AddAddress("10.0.0.2");
  TypePort("9000");
  Click(dialog_->btnOK);

  // A failed write keeps the dialog open with its edits, shows one error naming the file, and
  // leaves the file and the server untouched.
  EXPECT_TRUE(dialog_->isVisible());
  ASSERT_EQ(dialogs_.shown().size(), 1u);
  EXPECT_EQ(dialogs_.shown()[0].kind, BoxKind::Error);
  EXPECT_EQ(dialogs_.shown()[0].text,
            QStringLiteral("Impossible d'écrire dans ") + QString::fromStdString(ParameterFilePath()));
  EXPECT_EQ(server_.restarts, 0);
  EXPECT_EQ(ReadBytes(ParameterFilePath()), before);
  EXPECT_EQ(Lines(), (std::vector<QString>{QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.2")}));
  EXPECT_EQ(dialog_->edtPort->text(), QStringLiteral("9000"));

  // Once the file may be written again, the same OK goes through.
  ASSERT_EQ(::chmod(ParameterFilePath().c_str(), 0644), 0);
  dialogs_.AnswerNext(Answer::Yes);
  // The same dialog, still holding its edits, is pressed again and this time reaches the restart
  // question.
  Click(dialog_->btnOK);
  EXPECT_EQ(dialogs_.shown().back().text, kRestartQuestion);
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_EQ(server_.restarts, 1);
  EXPECT_EQ(ReadServerSettings().port, 9000);
}

// ---- A restart that a real server and a real client see.

// The window's side as the window does it: the "e-ORBAL" button's toggle,
// pressed twice for a restart.
class ToggleServerControl : public ServerControl {
 public:
  explicit ToggleServerControl(ServerToggle& toggle) : toggle_(toggle) {}
  // Marked() means the next press starts, so the server counts as active when the toggle is not
  // marked.
  bool ServerActive() const override { return !toggle_.Marked(); }
  void RestartServer() override {
    // The first click stops the server, and the second starts it again on the parameter file as it
    // now stands.
    toggle_.Click();
    toggle_.Click();
  }

 private:
  ServerToggle& toggle_;
};

TEST_F(ConfIPTest, ARestartAnsweredYesServesANewlyAuthorisedClient) {
  orbal::testing::ServerViewRecorder serverView;
  testing::ToggleViewRecorder view;
  EOrbalServer::Options options;
  // A fixed timestamp keeps the server's output the same from run to run.
  options.timestamp = [] { return std::string("T"); };
  // No name server in a test: every host is nameless, and at once.
  options.lookup = [](const std::string&, QObject* context, std::function<void(std::string)> done) {
    // The lookup answers with an empty name through a zero-delay timer on the given context, so
    // the reply comes later, from the event loop.
    QTimer::singleShot(0, context, [done = std::move(done)] { done({}); });
  };
  options.hostLookupWait = std::chrono::milliseconds(200);
  EOrbalServer server(serverView, std::move(options));
  ServerToggle toggle(server, view);
  // The first press stops, as it does at start-up.
  toggle.Click();  // start-up: stopped
  // Port 0: the system's choice, at each activation.
  WriteParameters("[Général]\r\nPort=0\r\n[IP Autorises]\r\nNombreIP=1\r\nIP1=127.0.0.2\r\n");
  toggle.Click();
  ASSERT_TRUE(server.IsListening());
  {
    LoopbackClient stranger("127.0.0.1", server.ListeningPort());
    ASSERT_TRUE(stranger.connected());
    stranger.Receive(1);
    // closedByServer() after the receive shows the unauthorised client was turned away.
    EXPECT_TRUE(stranger.closedByServer()) << "127.0.0.1 was served before it was authorised";
  }

  ToggleServerControl control(toggle);
  TfrmConfIP dialog(dialogs_, control);
  // Answering Yes makes the dialog call RestartServer, which clicks the toggle twice and starts
  // the server on the updated file.
  dialogs_.AnswerNext(Answer::Yes);
  dialog.show();
  dialog.mskIP->setFocus();
  QTest::keyClicks(dialog.mskIP, QStringLiteral("127.0.0.1"));
  QTest::mouseClick(dialog.btnAddIP, Qt::LeftButton);
  QTest::mouseClick(dialog.btnOK, Qt::LeftButton);

  EXPECT_EQ(dialogs_.Messages(), std::vector<QString>{kRestartQuestion});
  EXPECT_FALSE(dialog.isVisible());
  ASSERT_TRUE(server.IsListening());
  EXPECT_TRUE(view.failures.empty());
  // The new address is appended after the one already in the file.
  EXPECT_EQ(server.AuthorisedAddresses(), (std::vector<std::string>{"127.0.0.2", "127.0.0.1"}));

  LoopbackClient client("127.0.0.1", server.ListeningPort());
  ASSERT_TRUE(client.connected());
  const std::string request = FullRecord();
  ASSERT_TRUE(client.Send(request));
  // The client must get back the same bytes ProcessRequest produces for the request, as rendered
  // by withNul().
  const std::string expected(ProcessRequest(request).withNul());
  EXPECT_EQ(client.Receive(expected.size()), expected);
  EXPECT_FALSE(client.closedByServer());
  // Stops the server before the test ends.
  toggle.Click();
}

}  // namespace
}  // namespace orbal::app
