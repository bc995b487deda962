// The "e-ORBAL" button's logic over a real server on loopback: the first
// press (start-up's) stops, the next starts on what the parameter file says,
// and a start that fails puts the button back and asks for the end.
#include "app/server_toggle.h"

#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/windows1252.h"
#include "platform/profile_file.h"
#include "platform/program_directory.h"
#include "server/eorbal_server.h"
#include "server/server_parameters.h"
#include "tests/app/toggle_view_recorder.h"
#include "tests/support/server_view_recorder.h"

namespace orbal::app {
namespace {

// Each test gets its own temporary program folder, so the parameter file that WritePort writes
// lives there and goes away with the test.
class ServerToggleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(directory_.isValid());
    SetProgramDirectoryForTesting(directory_.path().toStdString() + "/");
  }
  // The program directory is reset after each test, so later tests do not point at a folder that
  // has been removed.
  void TearDown() override { SetProgramDirectoryForTesting(""); }

  static void WritePort(int port) {
    IniFile file(ParameterFilePath());
    ASSERT_TRUE(file.WriteInteger("Général"_w1252, "Port", port));
  }

  QTemporaryDir directory_;
  orbal::testing::ServerViewRecorder serverView_;
  testing::ToggleViewRecorder view_;
  // Members are built in declaration order: serverView_ must exist before server_, and server_ and
  // view_ before toggle_. Reordering these lines would hand references to unbuilt objects.
  EOrbalServer server_{serverView_};
  ServerToggle toggle_{server_, view_};
};

TEST_F(ServerToggleTest, StartUpsPressStopsAndEachNextPressFlipsTheServer) {
  // Port 0 lets the system pick a free port at each start, so the test never competes for a fixed
  // one.
  WritePort(0);
  // The first press plays start-up's stop. Marked() true afterwards means the next press will
  // start the server.
  toggle_.Click();
  EXPECT_FALSE(server_.IsListening());
  EXPECT_TRUE(toggle_.Marked());
  toggle_.Click();
  EXPECT_TRUE(server_.IsListening());
  EXPECT_FALSE(toggle_.Marked());
  toggle_.Click();
  EXPECT_FALSE(server_.IsListening());
  EXPECT_EQ(view_.pressed, (std::vector<bool>{false, true, false}));
  const std::string activate = "Activer e-ORBAL";
  const std::string deactivate("Désactiver e-ORBAL"_w1252);
  EXPECT_EQ(view_.hints, (std::vector<std::string>{activate, deactivate, activate}));
  EXPECT_TRUE(view_.failures.empty());
}

TEST_F(ServerToggleTest, AFailedStartPutsTheButtonBackAndIsToldOnce) {
  QTcpServer other;
  ASSERT_TRUE(other.listen(QHostAddress::AnyIPv4, 0));
  // Three ports where a start must fail: one already held by `other`, one above 65535, and one
  // negative.
  for (const int port : {static_cast<int>(other.serverPort()), 65536, -1}) {
    SCOPED_TRACE(port);
    WritePort(port);
    // Only pressed and failures are cleared for each port, so "told once" counts just this round.
    // hints keeps growing, and only its last entry is checked.
    view_.pressed.clear();
    view_.failures.clear();
    // This brings the toggle to the state where the next press starts. On the first pass that
    // press is start-up's stop; after a failed start Marked() is already true, so it is skipped.
    if (!toggle_.Marked()) toggle_.Click();
    toggle_.Click();
    EXPECT_FALSE(server_.IsListening());
    EXPECT_TRUE(toggle_.Marked()) << "the next press must start again, not stop";
    EXPECT_EQ(view_.pressed.back(), false);
    EXPECT_EQ(view_.hints.back(), "Activer e-ORBAL") << "a press would try again";
    EXPECT_EQ(view_.failures,
              (std::vector<std::string>{std::string("Problème avec la socket: e-ORBAL ne peut être activé !"_w1252)}));
  }
}

}  // namespace
}  // namespace orbal::app
