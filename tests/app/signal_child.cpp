// The desktop program in a process of its own, for the stop-signal tests:
// the real window, server, key and tray, with the start-up prompt answered
// by a script. Its program folder is the first argument. It serves at once,
// says on which port, and prints what its shut-down did.
#include <QApplication>

#include <cstdio>

#include "app/morbal.h"
#include "app/scripted_dialogs.h"
#include "platform/program_directory.h"
#include "platform/stop_signals.h"

int main(int argc, char** argv) {
  using namespace orbal::app;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  if (argc != 2) return 2;
  orbal::SetProgramDirectoryForTesting(argv[1]);

  ScriptedDialogs dialogs;
  dialogs.AnswerNext(Answer::Ok);
  WindowServices services;
  services.dialogs = &dialogs;
  const KeyLibrary real = Brume1KeyLibrary();
  TfrmORBAL* window = nullptr;
  services.key.load = real.load;
  services.key.wipe = [&] {
    std::printf("wipe listening=%d\n", window->Server().IsListening() ? 1 : 0);
    real.wipe();
  };
  TfrmORBAL frmORBAL(std::move(services));
  window = &frmORBAL;
  const orbal::StopSignals stopSignals([&frmORBAL](int) { frmORBAL.ShutDownOnSignal(); });
  frmORBAL.FormCreate();
  if (frmORBAL.CurrentState() != TfrmORBAL::State::Running) return 3;
  frmORBAL.tbtnEORBALClick();
  std::printf("listening %d\n", frmORBAL.Server().ListeningPort());
  std::fflush(stdout);

  const int status = QApplication::exec();
  std::printf("end status=%d tray=%d boxes=%zu\n", status, frmORBAL.TrayIcon().Added() ? 1 : 0,
              dialogs.Messages().size());
  return status;
}
