// orbal-cli serve: the e-ORBAL server without a desktop. The key is loaded
// by main() before this runs and wiped after it returns, so the server must
// be stopped before returning: a stop signal only wakes the event loop
// (self-pipe), which wipes the key first, then closes every socket before
// it ends.
//
// Standard output gets each log line and each status change as it happens,
// one line each, always in UTF-8: a terminal, a pipe and the journal all
// read UTF-8 on this system, and the Windows-1252 of the core stays inside.
#include <QCoreApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "base/windows1252.h"
#include "cli/commands.h"
#include "cli/service_notify.h"
#include "engine/key_check_value.h"
#include "engine/key_operations.h"
#include "platform/fmx_utils.h"
#include "server/eorbal_server.h"
#include "server/server_parameters.h"
#include "server/server_view.h"

namespace orbal::cli {

namespace {

int stopPipe[2] = {-1, -1};

void OnStopSignal(int signal) {
  const int saved = errno;
  const char byte = static_cast<char>(signal);
  [[maybe_unused]] const ssize_t ignored = ::write(stopPipe[1], &byte, 1);
  errno = saved;
}

void WriteLine(int fd, std::string_view windows1252) {
  std::string line = Windows1252ToUtf8(windows1252);
  line += '\n';
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a reader that went away does not stop the server
    done += static_cast<std::size_t>(n);
  }
}

// The terminal face of the server: log lines as they are, the two status
// panels and the listening tip as lines of their own. The toolbar button
// and the tray icon have nothing to show here.
class StandardOutputView : public ServerView {
 public:
  void AddLogLine(std::string_view line) override { Show(line); }
  void SetModePanel(std::string_view text) override { Show(text); }
  void SetConnectionsPanel(std::string_view text) override {
    if (!text.empty()) Show(text);
  }
  void SetTrayTip(std::string_view text) override {
    if (text != kApplicationTitle) Show(text);
  }
  void SetTrayIcon(std::string_view) override {}
  void SetToggleHint(std::string_view) override {}
  void SetTogglePressed(bool) override {}
  void ShowActivationFailure(std::string_view message) override { WriteLine(STDERR_FILENO, message); }

 private:
  void Show(std::string_view text) { WriteLine(STDOUT_FILENO, text); }
};

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

constexpr std::string_view kStopRequested = "arrêt demandé : clé effacée de la mémoire"_w1252;

}  // namespace

int RunServe() {
  // A client or a reader that goes away must not end the process with the
  // key loaded.
  std::signal(SIGPIPE, SIG_IGN);

  static int argc = 1;
  static char name[] = "orbal-cli";
  static char* argv[] = {name, nullptr};
  std::unique_ptr<QCoreApplication> application;
  if (QCoreApplication::instance() == nullptr) application = std::make_unique<QCoreApplication>(argc, argv);

  if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::perror("orbal-cli: serve");
    return 1;
  }
  // Read under main()'s handlers, which wipe the key and end the process:
  // nothing in the reading may outlast a stop signal. (Ours below restart
  // an interrupted call, as the event loop wants.)
  std::string readFailure;
  const ServerSettings settings = ReadServerSettingsTelling(readFailure);
  if (!readFailure.empty()) WriteLine(STDERR_FILENO, readFailure + " : paramètres par défaut"_w1252.data());
  // These replace main()'s wipe-and-exit handlers: the key is wiped by
  // main() once the server has stopped.
  struct sigaction previous[std::size(kStopSignals)];
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) ::sigaction(kStopSignals[i], &action, &previous[i]);

  int status = 0;
  {
    StandardOutputView view;
    EOrbalServer server(view);
    // The journal then says which key every answer of this run was made with.
    WriteLine(STDOUT_FILENO, std::string("Valeur de contrôle de la clé : "_w1252) + KeyCheckValue());
    // A daemon has no button: it starts serving at once.
    if (!server.Start(settings)) {
      view.ShowActivationFailure(EOrbalServer::ActivationFailureText());
      status = 1;
    } else {
      NotifyServiceManager("READY=1");
      QSocketNotifier stop(stopPipe[0], QSocketNotifier::Read);
      QObject::connect(&stop, &QSocketNotifier::activated, &server, [&server] {
        char drained[16];
        while (::read(stopPipe[0], drained, sizeof drained) > 0) {
        }
        // The key goes before anything that might wait; no request is
        // answered after this handler.
        WipeKey();
        WriteLine(STDOUT_FILENO, kStopRequested);
        NotifyServiceManager("STOPPING=1");
        server.Stop();
        QCoreApplication::quit();
      });
      QCoreApplication::exec();
    }
  }

  // From here a signal takes main()'s road again: wipe and exit.
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) ::sigaction(kStopSignals[i], &previous[i], nullptr);
  ::close(stopPipe[0]);
  ::close(stopPipe[1]);
  stopPipe[0] = stopPipe[1] = -1;
  return status;
}

}  // namespace orbal::cli
