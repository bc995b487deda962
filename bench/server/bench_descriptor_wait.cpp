// The processor time the server uses while it cannot accept for want of
// file descriptors: connections wait in the queue, and the server looks
// again now and then instead of trying without pause. Printed beside the
// wall time of the wait, which a server that spun would use whole.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "server/eorbal_server.h"
#include "server/server_parameters.h"
#include "server/server_view.h"

namespace {

// Every view call is discarded, so the server runs with no display or log.
class SilentView : public orbal::ServerView {
 public:
  void AddLogLine(std::string_view) override {}
  void SetModePanel(std::string_view) override {}
  void SetConnectionsPanel(std::string_view) override {}
  void SetTrayTip(std::string_view) override {}
  void SetTrayIcon(std::string_view) override {}
};

// User plus system time of the whole process in microseconds; for example, 1 s 200000 µs of user
// time and 50000 µs of system time give 1,250,000.
long CpuMicroseconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000000L + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
}

void RunEventLoopFor(int ms) {
  const QDeadlineTimer deadline(ms);
  // The repeating timer wakes the WaitForMoreEvents call at least every ms milliseconds, so the
  // deadline check runs even when nothing else happens.
  QTimer tick;
  tick.start(ms);
  while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

int Connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  constexpr int kWaitMs = 2000;
  SilentView view;
  orbal::EOrbalServer server(view);
  orbal::ServerSettings settings;
  // Port 0 lets the system choose a free port, which ListeningPort then reports.
  settings.port = 0;
  settings.authorisedAddresses = {"127.0.0.1"};
  if (!server.Start(settings)) {
    std::fprintf(stderr, "the server could not listen on loopback\n");
    return 1;
  }
  std::vector<int> clients;
  // The three clients connect before the descriptor limit is lowered; the final line reports how
  // many the server went on to accept.
  for (int i = 0; i < 3; ++i) clients.push_back(Connect(server.ListeningPort()));

  rlimit saved{};
  ::getrlimit(RLIMIT_NOFILE, &saved);
  int highest = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    highest = std::max(highest, std::stoi(entry.path().filename().string()));
  // The soft limit goes just above the highest descriptor already open; if that is 9, the new
  // limit is 25.
  rlimit low = saved;
  low.rlim_cur = static_cast<rlim_t>(highest) + 16;
  ::setrlimit(RLIMIT_NOFILE, &low);
  std::vector<int> taken;
  // Duplicating descriptor 0 until dup fails uses up every free slot under the new limit, so the
  // server has none left to accept with.
  for (int fd; (fd = ::dup(0)) >= 0;) taken.push_back(fd);

  const long before = CpuMicroseconds();
  RunEventLoopFor(kWaitMs);
  const long used = CpuMicroseconds() - before;

  // Freeing the descriptors and restoring the limit, then running 200 ms of events, lets the
  // server accept the waiting connections.
  for (const int fd : taken) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  RunEventLoopFor(200);
  // The share is used µs over kWaitMs × 1000 µs, times 100; for example, 20000 µs over 2000 ms
  // prints 1.00%.
  std::printf(
      "out of descriptors for %d ms: %.1f ms of processor time (%.2f%% of the wait; a server that spun "
      "would use about 100%%); connections accepted afterwards: %d of %zu\n",
      kWaitMs, used / 1000.0, used / 10.0 / kWaitMs, server.ActiveConnections(), clients.size());
  for (const int fd : clients)
    if (fd >= 0) ::close(fd);
  return 0;
}
