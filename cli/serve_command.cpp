// orbal-cli serve: the e-ORBAL server without a desktop. The key is loaded
// by main() before this runs and wiped after it returns, so the server must
// be stopped before returning: a stop signal only wakes the event loop,
// which wipes the key first, then closes every socket before it ends.
// SIGHUP and SIGUSR1 come the same way: a reload of the parameters and the
// counters line.
//
// Standard output gets each log line and each status change as it happens,
// one line each, always in UTF-8: a terminal, a pipe and the journal all
// read UTF-8 on this system, and the Windows-1252 of the core stays inside.
#include <QCoreApplication>

#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "base/windows1252.h"
#include "cli/commands.h"
#include "cli/journal_stream.h"
#include "cli/service_notify.h"
#include "engine/key_check_value.h"
#include "engine/key_operations.h"
#include "platform/fmx_utils.h"
#include "platform/stop_signals.h"
#include "server/eorbal_server.h"
#include "server/log_timestamp.h"
#include "server/server_parameters.h"
#include "server/server_view.h"

namespace orbal::cli {

namespace {

void WriteLine(int fd, const std::string& prefix, std::string_view windows1252) {
  std::string line = prefix + Windows1252ToUtf8(windows1252);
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
// and the tray icon have nothing to show here. Under systemd each line
// carries its priority, so that "journalctl -p warning" shows the refused
// connections and the failures alone.
class StandardOutputView : public ServerView {
 public:
  StandardOutputView()
      : journalOut_(IsJournalStream(STDOUT_FILENO, std::getenv("JOURNAL_STREAM"))),
        journalErr_(IsJournalStream(STDERR_FILENO, std::getenv("JOURNAL_STREAM"))) {}

  void AddLogLine(std::string_view line) override {
    const bool refused =
        line.size() >= kRefusedEnd.size() && line.substr(line.size() - kRefusedEnd.size()) == kRefusedEnd;
    Show(line, refused ? JournalPriority::Refusal : JournalPriority::Information);
  }
  void SetModePanel(std::string_view text) override { Show(text); }
  void SetConnectionsPanel(std::string_view text) override {
    if (!text.empty()) Show(text);
  }
  void SetTrayTip(std::string_view text) override {
    if (text != kApplicationTitle) Show(text);
  }
  void SetTrayIcon(std::string_view) override {}

  void Fatal(std::string_view text) {
    WriteLine(STDERR_FILENO, PriorityPrefix(journalErr_, JournalPriority::Fatal), text);
  }
  void Show(std::string_view text, JournalPriority priority = JournalPriority::Information) {
    WriteLine(STDOUT_FILENO, PriorityPrefix(journalOut_, priority), text);
  }

 private:
  static constexpr std::string_view kRefusedEnd = ") refusée"_w1252;
  bool journalOut_;
  bool journalErr_;
};

// "Le port 8007 ne peut être ouvert : Address already in use", with the
// system's own words for the reason.
std::string PortFailureText(int port, int errorNumber) {
  return std::string("Le port "_w1252) + std::to_string(port) + " ne peut être ouvert : "_w1252.data() +
         Utf8ToWindows1252(std::strerror(errorNumber));
}

std::string CountersText(const EOrbalServer& server) {
  return LogTimestamp() + ": compteurs : "_w1252.data() + std::to_string(server.RequestsAnswered()) +
         " requête(s) traitée(s), "_w1252.data() + std::to_string(server.ConnectionsAccepted()) +
         " connexion(s) acceptée(s), "_w1252.data() + std::to_string(server.ConnectionsRefused()) +
         " refusée(s), "_w1252.data() + std::to_string(server.OpenConnections()) + " ouverte(s)";
}

// Rereads the port and the addresses; the open connections stay.
void Reload(EOrbalServer& server, StandardOutputView& view) {
  // A file that cannot be read now would give the defaults: the server
  // keeps what it has rather than take them.
  std::string readFailure;
  const ServerSettings settings = ReadServerSettingsTelling(readFailure);
  if (!readFailure.empty()) {
    view.Show(LogTimestamp() + ": paramètres non relus : "_w1252.data() + readFailure, JournalPriority::Refusal);
    return;
  }
  const int oldPort = server.ListeningPort();
  if (server.Reload(settings)) {
    view.Show(LogTimestamp() + ": paramètres relus : port "_w1252.data() + std::to_string(server.ListeningPort()) +
              ", " + std::to_string(settings.authorisedAddresses.size()) + " adresse(s) autorisée(s)"_w1252.data());
  } else {
    view.Show(LogTimestamp() + ": paramètres relus : "_w1252.data() +
                  PortFailureText(settings.port, server.StartError()) +
                  " ; e-ORBAL reste à l'écoute sur le port "_w1252.data() + std::to_string(oldPort),
              JournalPriority::Refusal);
  }
}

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

  // Read under main()'s handlers, which wipe the key and end the process:
  // nothing in the reading may outlast a stop signal.
  std::string readFailure;
  const ServerSettings settings = ReadServerSettingsTelling(readFailure);
  if (!readFailure.empty())
    WriteLine(STDERR_FILENO,
              PriorityPrefix(IsJournalStream(STDERR_FILENO, std::getenv("JOURNAL_STREAM")), JournalPriority::Refusal),
              readFailure + " : paramètres par défaut"_w1252.data());

  int status = 0;
  {
    StandardOutputView view;
    EOrbalServer server(view);
    bool stopping = false;
    // These replace main()'s wipe-and-exit handlers until the server is
    // gone: the key is wiped here, at the stop, and by main() at the end.
    const StopSignals handledSignals(
        [&](int signal) {
          if (stopping) return;
          if (signal == SIGHUP) {
            // The service manager waits for READY=1 to end the reload.
            NotifyServiceManager("RELOADING=1");
            Reload(server, view);
            NotifyServiceManager("READY=1");
            return;
          }
          if (signal == SIGUSR1) {
            view.Show(CountersText(server));
            return;
          }
          stopping = true;
          // The key goes before anything that might wait; no request is
          // answered after this.
          WipeKey();
          view.Show(kStopRequested);
          NotifyServiceManager("STOPPING=1");
          server.Stop();
          view.Show(CountersText(server));
          QCoreApplication::quit();
        },
        {SIGINT, SIGTERM, SIGHUP, SIGUSR1});
    if (!handledSignals.Installed()) {
      std::perror("orbal-cli: serve");
      return 1;
    }
    // The journal then says which key every answer of this run was made with.
    view.Show(std::string("Valeur de contrôle de la clé : "_w1252) + KeyCheckValue());
    // A daemon has no button: it starts serving at once.
    if (!server.Start(settings)) {
      view.Fatal(EOrbalServer::ActivationFailureText());
      view.Fatal(PortFailureText(settings.port, server.StartError()));
      status = 1;
    } else {
      NotifyServiceManager("READY=1");
      QCoreApplication::exec();
    }
  }
  return status;
}

}  // namespace orbal::cli
