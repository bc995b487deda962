#pragma once
// What the window tests share, beside the helpers of every suite: a program
// folder of their own with an orbal.par that lets the system choose the port
// and authorises loopback, and a window built on real objects (the build's demo key, a real server,
// real conversions) with scripted dialogs in front.
#include <QDialog>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/morbal.h"
#include "app/scripted_dialogs.h"
#include "tests/support/event_wait.h"
#include "tests/support/file_bytes.h"
#include "tests/support/loopback_client.h"
#include "tests/support/vidhosp_record.h"

namespace orbal::app::testing {

using orbal::testing::FullRecord;
using orbal::testing::kWaitMs;
using orbal::testing::LoopbackClient;
using orbal::testing::ReadBytes;
using orbal::testing::RunEventLoopFor;
using orbal::testing::WaitFor;
using orbal::testing::WriteBytes;

// What the window did through its services.
struct Calls {
  int loads = 0;
  int wipes = 0;
  std::vector<int> quits;
  std::vector<std::string> modals;  // object names of the dialogs shown
  // Whether the server was still listening at each wipe.
  std::vector<bool> listeningAtWipe;
  // Whether a conversion was running at each wipe.
  std::vector<bool> runningAtWipe;
};

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Builds the window; `load` replaces the real key load when given.
  void MakeWindow(std::function<std::int32_t()> load = {});
  // Builds the window and runs a start-up answered with OK.
  void StartWindow();

  std::string Dir() const;  // program folder, trailing '/'
  QString Path(const char* name) const;
  void WriteParameters(const std::string& bytes);

  QTemporaryDir dir_;
  ScriptedDialogs dialogs_;
  Calls calls_;
  // The window's conversion when set before MakeWindow.
  ConversionRunner::Convert convert_;
  // Whether a tray host is there, when set before MakeWindow; otherwise
  // none (offscreen has none).
  Tray::Probe trayAvailable_;
  std::unique_ptr<TfrmORBAL> window_;
};

}  // namespace orbal::app::testing
