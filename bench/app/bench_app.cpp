// The desktop program's two figures, from one run, offscreen:
//  1. 1,000,000 log lines appended to the window: time until the view shows
//     the last one, and the memory they add (target: 2 s, 200 MB);
//  2. a 1,000,000-record conversion from the window while a loopback client
//     sends a request every 10 ms: requests answered, and the longest wait
//     (target: every one, under 100 ms).
// And what sharing the library between threads costs a request, measured
// beside the request itself.
#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "app/morbal.h"
#include "app/scripted_dialogs.h"
#include "batch/conversion.h"
#include "engine/anonym.h"
#include "engine/library_turn.h"
#include "platform/program_directory.h"

namespace {

using namespace orbal;
using namespace orbal::app;
using Clock = std::chrono::steady_clock;

long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    long value = 0;
    if (key == "VmRSS:" && status >> value) return value;
    status.ignore(1 << 10, '\n');
  }
  return -1;
}

void SpinUntil(const std::function<bool()>& done) {
  while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Varied records: mostly valid, some with errors in the identity or the
// billing fields, some of the wrong length, and repeated stay numbers.
std::string Record(std::uint64_t& seed, int n) {
  auto next = [&seed] { return seed = seed * 6364136223846793005ull + 1442695040888963407ull, seed >> 33; };
  char nir[14], birth[9], stay[21];
  std::snprintf(nir, sizeof nir, "%c%012llu", "1278"[next() % 4],
                static_cast<unsigned long long>(next() % 1000000000000ull));
  std::snprintf(birth, sizeof birth, "%02d%02d%04d", int(next() % 28 + 1), int(next() % 12 + 1),
                int(1920 + next() % 100));
  const int stayNumber = next() % 20 == 0 ? std::max(0, n - 1) : n;  // 5 % repeat a stay number
  std::snprintf(stay, sizeof stay, "SEJ%-17d", stayNumber);
  std::string r = std::string(nir) + birth + (next() % 2 ? "1" : "2") + stay +
                  "11101"
                  "1001"
                  "0000000100"
                  "0000000200"
                  "0000000300"
                  "0000";
  switch (next() % 20) {
    case 0:
      r[3] = 'A';
      break;  // social-security number with a letter
    case 1:
      r.replace(13, 4, "3102");
      break;  // 31 February
    case 2:
      r[21] = '3';
      break;  // no such sex
    case 3:
      r.resize(60);
      break;  // wrong length
    case 4:
      r[50] = 'x';
      break;  // a billing field not numeric
    default:
      break;
  }
  return r;
}

struct Waits {
  int sent = 0;
  int answered = 0;
  int over20ms = 0;
  double longestMs = 0;
  double longestAt = 0;  // seconds from the client's start
};

// A client of its own thread with blocking sockets: it sees the server as a
// program on another machine would.
Waits ClientEvery10ms(int port, const std::atomic<bool>& stop) {
  Waits w;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return w;
  timeval timeout{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::uint64_t seed = 7;
  const std::string request = Record(seed, 424242).substr(0, 85);
  const auto start = Clock::now();
  auto tick = start;
  while (!stop) {
    const auto sent = Clock::now();
    ++w.sent;
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) break;
    std::size_t got = 0;
    char buffer[256];
    while (got < 103) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (got != 103) break;
    ++w.answered;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
    if (ms > w.longestMs) {
      w.longestMs = ms;
      w.longestAt = std::chrono::duration<double>(sent - start).count();
    }
    if (ms > 20) ++w.over20ms;
    tick += std::chrono::milliseconds(10);
    std::this_thread::sleep_until(tick);
  }
  ::close(fd);
  return w;
}

// The best of five rounds: the machine is shared, and the best round is the
// one least disturbed.
double NsPerRequest(const std::function<void(const std::string&)>& run, const std::string& request, int count) {
  double best = 1e18;
  for (int round = 0; round < 5; ++round) {
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) run(request);
    best = std::min(best, std::chrono::duration<double, std::nano>(Clock::now() - start).count() / count);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QTemporaryDir dir;
  SetProgramDirectoryForTesting(dir.path().toStdString() + "/");
  std::ofstream(dir.filePath("orbal.par").toStdString(), std::ios::binary)
      << "[G\xE9n\xE9ral]\r\nPort=0\r\n[IP Autorises]\r\nNombreIP=1\r\nIP1=127.0.0.1\r\n";

  ScriptedDialogs dialogs;
  WindowServices services;
  services.dialogs = &dialogs;
  services.quit = [](int) {};
  TfrmORBAL window(std::move(services));
  dialogs.AnswerNext(Answer::Ok);
  window.FormCreate();
  if (window.CurrentState() != TfrmORBAL::State::Running) {
    std::fprintf(stderr, "bench_app: the key image did not load\n");
    return 1;
  }
  window.show();
  SpinUntil([&] { return window.isVisible(); });

  // 1. Log lines.
  constexpr int kLines = 1000000;
  const long before = ResidentKiB();
  QElapsedTimer timer;
  timer.start();
  char line[128];
  for (int i = 0; i < kLines; ++i) {
    std::snprintf(line, sizeof line,
                  "12/03/2024 10:%02d:%02d: connexion de [127.0.0.1](poste-%d.hopital.test) accept\xE9"
                  "e",
                  (i / 60) % 60, i % 60, i % 500);
    window.AddLogLine(line);
  }
  SpinUntil([&] { return window.lbRapport->currentIndex().row() == kLines - 1; });
  QCoreApplication::processEvents();
  const double logSeconds = timer.nsecsElapsed() / 1e9;
  const double logMiB = (ResidentKiB() - before) / 1024.0;
  std::printf("log: %d lines appended and shown in %.3f s (target 2 s), memory added %.1f MB (target 200 MB)\n", kLines,
              logSeconds, logMiB);
  window.Log().Clear();

  // 2. A conversion from the window while a client is served.
  constexpr int kRecords = 1000000;
  const std::string input = dir.filePath("vidhosp.txt").toStdString();
  {
    std::ofstream out(input, std::ios::binary);
    std::uint64_t seed = 1;
    for (int n = 0; n < kRecords; ++n) out << Record(seed, n) << "\r\n";
  }
  window.tbtnEORBALClick();
  const int port = window.Server().ListeningPort();
  dialogs.ChooseNext(QString::fromStdString(input));
  window.btnChoixVIDHOSPClick();
  std::atomic<bool> stop{false};
  Waits waits;
  std::thread client([&] { waits = ClientEvery10ms(port, stop); });
  QElapsedTimer run;
  run.start();
  window.btngenANOHOSPClick();
  const double runSeconds = run.nsecsElapsed() / 1e9;
  // The client's last request needs the event loop to be answered.
  stop = true;
  std::atomic<bool> clientDone{false};
  std::thread joiner([&] {
    client.join();
    clientDone = true;
  });
  SpinUntil([&] { return clientDone.load(); });
  joiner.join();
  std::printf(
      "conversion: %d records in %.2f s from the window; client every 10 ms: %d of %d answered, "
      "longest wait %.2f ms at %.2f s into the run, %d waits over 20 ms (target: all, under 100 ms)\n",
      kRecords, runSeconds, waits.answered, waits.sent, waits.longestMs, waits.longestAt, waits.over20ms);

  // The cost of taking turns, per request.
  std::uint64_t seed = 3;
  const std::string request = Record(seed, 1).substr(0, 85);
  constexpr int kRequests = 200000;
  const double unguarded = NsPerRequest([](const std::string& r) { (void)AnonymiseRequest(r); }, request, kRequests);
  const double perRequestLock = NsPerRequest([](const std::string& r) { (void)ProcessRequest(r); }, request, kRequests);
  double inTurn = 0;
  {
    LibraryTurn turn;
    inTurn = NsPerRequest(
        [&turn](const std::string& r) {
          turn.GiveWay();
          (void)ProcessRequest(r);
        },
        request, kRequests);
  }
  std::printf(
      "library turn: request alone %.0f ns; with a lock per request (server) %.0f ns (+%.1f %%); "
      "inside a run's turn (batch) %.0f ns (+%.1f %%)\n",
      unguarded, perRequestLock, 100.0 * (perRequestLock - unguarded) / unguarded, inTurn,
      100.0 * (inTurn - unguarded) / unguarded);
  window.ShutDown();
  return 0;
}
