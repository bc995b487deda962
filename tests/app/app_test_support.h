#pragma once
// What the desktop tests share: a program folder of their own with an
// orbal.par that lets the system choose the port and authorises loopback,
// a window built on real objects (the build's demo key, a real server, real
// conversions) with scripted dialogs in front, and a loopback client.
#include <QDialog>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/morbal.h"
#include "app/scripted_dialogs.h"

namespace orbal::app::testing {

constexpr int kWaitMs = 10000;

// Runs the event loop until `done` holds or the time is up.
bool WaitFor(const std::function<bool()>& done, int ms = kWaitMs);

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);

// A full VID-HOSP record whose stay number is varied by n.
std::string FullRecord(int n = 1);

// A blocking-connect, non-blocking-read client on 127.0.0.1.
class Client {
 public:
  explicit Client(int port);
  ~Client();
  bool connected() const { return connected_; }
  bool Send(std::string_view bytes);
  // Runs the event loop until `count` bytes have come or the server closed.
  std::string Receive(std::size_t count, int ms = kWaitMs);
  bool WaitClosed(int ms = kWaitMs);
  bool ClosedByServer() const { return closed_; }

 private:
  void Drain();
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
  std::string received_;
};

// What the window did through its services.
struct Calls {
  int loads = 0;
  int wipes = 0;
  std::vector<int> quits;
  std::vector<std::string> modals;  // object names of the dialogs shown
  // Whether the server was still listening at each wipe.
  std::vector<bool> listeningAtWipe;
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
  std::unique_ptr<TfrmORBAL> window_;
};

}  // namespace orbal::app::testing
