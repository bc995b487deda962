// orbal-cli serve as a process: it serves at once, prints its log on
// standard output in UTF-8, stops the server on a stop signal before it
// returns (main then wipes the key) and exits 0; a port it cannot open ends
// it with the message on standard error and a non-zero status.
//
// orbal.par is read beside the program, so each test runs a copy of
// orbal-cli, its library and its drive A: in a folder of its own.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/windows1252.h"
#include "engine/anonym.h"
#include "engine/key_check_value.h"
#include "lib/include/brume1.h"
#include "platform/profile_file.h"
#include "server/server_parameters.h"
#include "tests/support/event_wait.h"
#include "tests/support/loopback_client.h"
#include "tests/support/vidhosp_record.h"

namespace orbal {
namespace {

namespace fs = std::filesystem;

using testing::FreePort;
using testing::FullRecord;
using testing::LoopbackClient;
using testing::WaitFor;

std::string Utf8(std::string_view windows1252) { return Windows1252ToUtf8(windows1252); }

class ServeCommandTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The same key as the child's, so that this process can tell which
    // answer the child must give.
    std::int32_t code = -1;
    ANODRUV_1("0", &code, "0", "0", "0", nullptr);
    keyLoaded_ = code == 0;
  }
  static void TearDownTestSuite() {
    std::int32_t code = 0;
    ANODRUV_1("2", &code, "0", "0", "0", nullptr);
  }

  void SetUp() override {
    ASSERT_TRUE(keyLoaded_) << "the build's drive A: holds no usable key image";
    ASSERT_TRUE(folder_.isValid());
    const fs::path bin = QCoreApplication::applicationDirPath().toStdString();
    const fs::path to = folder_.path().toStdString();
    for (const char* name : {"orbal-cli", "libbrume1.so"}) fs::copy(bin / name, to / name);
    fs::copy(bin / "dosdevices", to / "dosdevices", fs::copy_options::recursive);
  }

  void TearDown() override {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(5000);
    }
    if (notifyFd_ >= 0) ::close(notifyFd_);
  }

  void WriteParameters(int port) {
    IniFile file(folder_.path().toStdString() + "/orbal.par");
    ASSERT_TRUE(file.WriteInteger("Général"_w1252, "Port", port));
    ASSERT_TRUE(WriteAuthorisedAddresses(file, {"127.0.0.1"}));
  }

  // A service manager's notification socket, named to the child as a
  // file-system path or, with a leading '@', in the abstract namespace.
  void ListenAsServiceManager(bool abstract) {
    notifyFd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE(notifyFd_, 0);
    const std::string path =
        abstract ? "@orbal-test-notify-" + std::to_string(::getpid()) : folder_.path().toStdString() + "/notify";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.data(), path.size());
    if (abstract) address.sun_path[0] = '\0';
    ASSERT_EQ(::bind(notifyFd_, reinterpret_cast<sockaddr*>(&address),
                     static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size())),
              0)
        << std::strerror(errno);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("NOTIFY_SOCKET", QString::fromStdString(path));
    process_.setProcessEnvironment(environment);
  }

  // The next notification, or "" when none came in time.
  std::string NextNotification() {
    char buffer[256];
    ssize_t got = -1;
    WaitFor([&] { return (got = ::recv(notifyFd_, buffer, sizeof buffer, 0)) >= 0; });
    return got < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(got));
  }

  void StartServe() {
    process_.start(folder_.path() + "/orbal-cli", {"serve"});
    ASSERT_TRUE(process_.waitForStarted(5000));
  }

  // Everything the child wrote on standard output so far.
  const std::string& Output() {
    output_ += process_.readAllStandardOutput().toStdString();
    return output_;
  }

  bool WaitForOutput(const std::string& text) {
    return WaitFor([&] { return Output().find(text) != std::string::npos; });
  }

  QTemporaryDir folder_;
  QProcess process_;
  std::string output_;
  int notifyFd_ = -1;
  static inline bool keyLoaded_ = false;
};

class StopSignalTest : public ServeCommandTest, public ::testing::WithParamInterface<int> {};

TEST_P(StopSignalTest, ServesAtOnceThenStopsTheServerBeforeExitingZero) {
  const int port = FreePort();
  WriteParameters(port);
  StartServe();
  ASSERT_TRUE(WaitForOutput(Utf8(": e-ORBAL à l'écoute"_w1252))) << Output();
  EXPECT_NE(Output().find(Utf8("ORBAL à l'écoute sur le port "_w1252) + std::to_string(port) + "\n"),
            std::string::npos);
  // The demo key's check value (tests/engine/key_check_value_reference.py).
  EXPECT_EQ(Output().rfind(Utf8("Valeur de contrôle de la clé : "_w1252) + "7PDYRYZZS6W3XG15C\n", 0), 0u) << Output();

  LoopbackClient client(port);
  ASSERT_TRUE(client.connected());
  const std::string request = FullRecord();
  EXPECT_EQ(client.AnswerTo(request), std::string(ProcessRequest(request).withNul()));
  ASSERT_TRUE(WaitForOutput(Utf8(") acceptée"_w1252))) << Output();

  ::kill(static_cast<pid_t>(process_.processId()), GetParam());
  ASSERT_TRUE(process_.waitForFinished(10000));
  EXPECT_EQ(process_.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process_.exitCode(), 0);
  // The connection went with the server, which said so last.
  EXPECT_TRUE(client.WaitClosed());
  // The counters come last, once the server has stopped.
  const std::string stopped = Utf8(": arrêt de e-ORBAL et des connexions en cours\nMode serveur désactivé\n"_w1252);
  const std::string counters =
      Utf8(": compteurs : 1 requête(s) traitée(s), 1 connexion(s) acceptée(s), 0 refusée(s), 0 ouverte(s)\n"_w1252);
  ASSERT_GE(Output().size(), counters.size());
  EXPECT_EQ(Output().substr(Output().size() - counters.size()), counters);
  const std::size_t lastLine = Output().rfind('\n', Output().size() - counters.size() - 1);
  EXPECT_NE(Output().rfind(stopped, lastLine), std::string::npos) << Output();
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest, ::testing::Values(SIGTERM, SIGINT));

class ServiceManagerTest : public ServeCommandTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ServiceManagerTest, HearsReadyOnceTheSocketListensThenStopping) {
  const int port = FreePort();
  WriteParameters(port);
  ListenAsServiceManager(GetParam());
  StartServe();
  ASSERT_EQ(NextNotification(), "READY=1");
  QTcpSocket client;
  client.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
  EXPECT_TRUE(client.waitForConnected(5000)) << "ready before the socket listens";
  ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
  EXPECT_EQ(NextNotification(), "STOPPING=1");
  // The stop waits for nothing: the process may have ended while the
  // notification was awaited.
  ASSERT_TRUE(process_.state() == QProcess::NotRunning || process_.waitForFinished(10000));
  EXPECT_EQ(process_.exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(SocketNames, ServiceManagerTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Abstract" : "Path"; });

// A socket on a loopback address of its own that takes the name queries
// sent to it and never answers: a name server that has gone silent.
class SilentNameServer {
 public:
  static constexpr const char* kAddress = "127.0.0.153";
  SilentNameServer() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    ::inet_pton(AF_INET, kAddress, &address.sin_addr);
    udp_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    bound_ = ::bind(udp_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~SilentNameServer() { ::close(udp_); }
  bool bound() const { return bound_; }
  // True once a query has come within `ms`.
  bool QueryArrives(int ms) {
    pollfd p{udp_, POLLIN, 0};
    return ::poll(&p, 1, ms) == 1;
  }

 private:
  int udp_ = -1;
  bool bound_ = false;
};

// Whether this process may give a child a mount namespace of its own, in
// which a private resolv.conf stands over the system's.
bool MayMountPrivately() {
  const pid_t probe = ::fork();
  if (probe == 0) _exit(::unshare(CLONE_NEWNS) == 0 ? 0 : 1);
  int status = 0;
  return probe > 0 && ::waitpid(probe, &status, 0) == probe && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A name server that never answers holds the reverse look-ups of every
// client's log lines. A stop signal wipes the key before anything else and
// the process ends at once, well inside the service's TimeoutStopSec (15 s),
// instead of waiting for the look-ups.
TEST_F(ServeCommandTest, StopWithASilentNameServerWipesTheKeyFirstAndEndsAtOnce) {
  SilentNameServer nameServer;
  if (!nameServer.bound() || !MayMountPrivately())
    GTEST_SKIP() << "needs port 53 on " << SilentNameServer::kAddress << " and a mount namespace (root)";
  const std::string resolvConf = folder_.path().toStdString() + "/resolv.conf";
  std::ofstream(resolvConf) << "nameserver " << SilentNameServer::kAddress << "\n";
  process_.setChildProcessModifier([resolvConf] {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(resolvConf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0)
      _exit(99);
  });
  const int port = FreePort();
  WriteParameters(port);
  StartServe();
  ASSERT_TRUE(WaitForOutput(Utf8(": e-ORBAL à l'écoute"_w1252))) << Output();

  // Clients from addresses that only a name server could name.
  std::vector<std::unique_ptr<LoopbackClient>> clients;
  for (int i = 2; i < 22; ++i) {
    clients.push_back(std::make_unique<LoopbackClient>(("127.0.0." + std::to_string(i)).c_str(), port));
    EXPECT_TRUE(clients.back()->connected());
  }
  ASSERT_TRUE(nameServer.QueryArrives(10000)) << "no look-up reached the name server";

  const auto stopAsked = std::chrono::steady_clock::now();
  ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
  ASSERT_TRUE(process_.waitForFinished(15000)) << "still running when the service would have killed it";
  const auto stopTook =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stopAsked);
  clients.clear();
  EXPECT_EQ(process_.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process_.exitCode(), 0);
  // The look-ups of a silent name server last 10 s each.
  EXPECT_LT(stopTook.count(), 5000) << "milliseconds from SIGTERM to the end";
  std::cout << "[ figures  ] stop with a silent name server: " << stopTook.count() << " ms\n";
  const std::size_t wiped = Output().find(Utf8("arrêt demandé : clé effacée de la mémoire\n"_w1252));
  const std::size_t stopped = Output().find(Utf8(": arrêt de e-ORBAL et des connexions en cours"_w1252));
  ASSERT_NE(wiped, std::string::npos) << Output();
  EXPECT_LT(wiped, stopped) << "the key is wiped before the server stops";
}

// A FIFO in the parameter file's place: serve neither waits for a writer
// nor takes the FIFO for settings; it says why and stops on a signal.
TEST_F(ServeCommandTest, ParameterFileThatIsAFifoIsNotWaitedFor) {
  const std::string path = folder_.path().toStdString() + "/orbal.par";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  StartServe();
  // Listening on the default port, or refused it when another program holds
  // it: either way the start is over.
  ASSERT_TRUE(WaitFor([&] {
    return Output().find(Utf8("à l'écoute"_w1252)) != std::string::npos || process_.state() == QProcess::NotRunning;
  })) << "serve hangs on the FIFO";
  EXPECT_NE(process_.readAllStandardError().toStdString().find(Utf8("Impossible de lire "_w1252) + path),
            std::string::npos);
  if (process_.state() != QProcess::NotRunning) {
    ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
    ASSERT_TRUE(process_.waitForFinished(10000));
    EXPECT_EQ(process_.exitCode(), 0);
  }
  EXPECT_TRUE(std::filesystem::is_fifo(path));
}

TEST_F(ServeCommandTest, PortInUseEndsWithTheMessageOnStandardErrorAndAFailureStatus) {
  QTcpServer other;
  ASSERT_TRUE(other.listen(QHostAddress::AnyIPv4, 0));
  WriteParameters(other.serverPort());
  // The service manager hears nothing: it sees the program end instead.
  ListenAsServiceManager(false);
  StartServe();
  ASSERT_TRUE(process_.waitForFinished(10000));
  EXPECT_NE(process_.exitCode(), 0);
  // The text the operator knows, then which port and the system's reason.
  EXPECT_EQ(process_.readAllStandardError().toStdString(),
            Utf8("Problème avec la socket: e-ORBAL ne peut être activé !\n"_w1252) + "Le port " +
                std::to_string(other.serverPort()) + Utf8(" ne peut être ouvert : "_w1252) + std::strerror(EADDRINUSE) +
                "\n");
  EXPECT_EQ(Output().find(Utf8("à l'écoute"_w1252)), std::string::npos);
  char buffer[64];
  EXPECT_LT(::recv(notifyFd_, buffer, sizeof buffer, 0), 0) << "ready without a socket";
}

// Under systemd, standard output is the stream that JOURNAL_STREAM names:
// each line then carries its priority. Here the stream is a file of the
// test's own, named to the child by its device and inode.
class JournalServeTest : public ServeCommandTest {
 protected:
  void StartServeInto(const std::string& journal) {
    stdoutPath_ = folder_.path().toStdString() + "/stdout";
    std::ofstream(stdoutPath_).close();
    struct stat st {};
    ASSERT_EQ(::stat((journal.empty() ? stdoutPath_ : journal).c_str(), &st), 0);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("JOURNAL_STREAM", QString::number(st.st_dev) + ":" + QString::number(st.st_ino));
    process_.setProcessEnvironment(env);
    process_.setStandardOutputFile(QString::fromStdString(stdoutPath_));
    StartServe();
  }
  std::string Lines() const {
    std::ifstream in(stdoutPath_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  bool WaitForLine(const std::string& text) {
    return WaitFor([&] { return Lines().find(text) != std::string::npos; });
  }
  // The first three bytes of the line that holds `text`.
  std::string PriorityOfLineWith(const std::string& text) const {
    const std::string all = Lines();
    const std::size_t at = all.find(text);
    if (at == std::string::npos) return {};
    const std::size_t line = all.rfind('\n', at);
    return all.substr(line == std::string::npos ? 0 : line + 1, 3);
  }
  std::string stdoutPath_;
};

TEST_F(JournalServeTest, LinesCarryTheirPriorityOnlyWhenStandardOutputIsTheJournal) {
  for (const bool journal : {true, false}) {
    SCOPED_TRACE(journal ? "journal" : "another stream");
    output_.clear();
    const int port = FreePort();
    WriteParameters(port);
    // Not the journal: JOURNAL_STREAM names another file.
    StartServeInto(journal ? std::string() : folder_.path().toStdString() + "/orbal.par");
    const std::string info = journal ? "<6>" : "";
    ASSERT_TRUE(WaitForLine(Utf8(": e-ORBAL à l'écoute"_w1252))) << Lines();
    {
      LoopbackClient refused("127.0.0.2", port);
      ASSERT_TRUE(refused.connected());
      ASSERT_TRUE(WaitForLine(Utf8(") refusée\n"_w1252))) << Lines();
    }
    ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
    ASSERT_TRUE(process_.waitForFinished(10000));

    std::istringstream lines(Lines());
    int seen = 0;
    for (std::string line; std::getline(lines, line); ++seen) {
      const bool refusal = line.find(Utf8(") refusée"_w1252)) != std::string::npos;
      const std::string prefix = journal ? (refusal ? "<4>" : info) : "";
      EXPECT_EQ(line.substr(0, prefix.size()), prefix) << line;
      if (!journal) {
        EXPECT_NE(line[0], '<') << line;
      }
    }
    EXPECT_GE(seen, 5);
  }
}

// SIGUSR1 asks for the counters while the server runs; SIGHUP rereads the
// port and the addresses, and the connection open meanwhile goes on.
TEST_F(JournalServeTest, CountersOnRequestAndReloadKeepsOpenConnections) {
  const int port = FreePort();
  WriteParameters(port);
  StartServeInto({});
  ASSERT_TRUE(WaitForLine(Utf8(": e-ORBAL à l'écoute"_w1252))) << Lines();
  const std::string request = FullRecord();
  const std::string expected(ProcessRequest(request).withNul());
  LoopbackClient kept("127.0.0.1", port);
  ASSERT_TRUE(kept.connected());
  EXPECT_EQ(kept.AnswerTo(request), expected);
  {
    LoopbackClient refused("127.0.0.2", port);
    ASSERT_TRUE(refused.connected());
    ASSERT_TRUE(WaitForLine(Utf8(") refusée\n"_w1252))) << Lines();
  }

  const pid_t pid = static_cast<pid_t>(process_.processId());
  ::kill(pid, SIGUSR1);
  ASSERT_TRUE(WaitForLine(
      Utf8(": compteurs : 1 requête(s) traitée(s), 1 connexion(s) acceptée(s), 1 refusée(s), 1 ouverte(s)\n"_w1252)))
      << Lines();

  // A new port and a second address.
  const int newPort = FreePort();
  {
    IniFile file(folder_.path().toStdString() + "/orbal.par");
    ASSERT_TRUE(file.WriteInteger("Général"_w1252, "Port", newPort));
    ASSERT_TRUE(WriteAuthorisedAddresses(file, {"127.0.0.1", "127.0.0.2"}));
  }
  ::kill(pid, SIGHUP);
  const std::string reloaded =
      Utf8(": paramètres relus : port "_w1252) + std::to_string(newPort) + Utf8(", 2 adresse(s) autorisée(s)\n"_w1252);
  ASSERT_TRUE(WaitForLine(reloaded)) << Lines();
  EXPECT_EQ(PriorityOfLineWith(reloaded), "<6>");
  EXPECT_EQ(kept.AnswerTo(request), expected) << "the connection opened before the reload stays";
  EXPECT_FALSE(LoopbackClient("127.0.0.1", port).connected()) << "the old port no longer listens";
  LoopbackClient second("127.0.0.2", newPort);
  ASSERT_TRUE(second.connected());
  EXPECT_EQ(second.AnswerTo(request), expected);

  // A port that cannot be opened leaves the server where it was.
  QTcpServer other;
  ASSERT_TRUE(other.listen(QHostAddress::AnyIPv4, 0));
  {
    IniFile file(folder_.path().toStdString() + "/orbal.par");
    ASSERT_TRUE(file.WriteInteger("Général"_w1252, "Port", other.serverPort()));
  }
  ::kill(pid, SIGHUP);
  const std::string stays = Utf8("reste à l'écoute sur le port "_w1252) + std::to_string(newPort) + "\n";
  ASSERT_TRUE(WaitForLine(stays)) << Lines();
  EXPECT_EQ(PriorityOfLineWith(stays), "<4>");
  EXPECT_EQ(kept.AnswerTo(request), expected);
  second.Close();
  kept.Close();
  ::kill(pid, SIGTERM);
  ASSERT_TRUE(process_.waitForFinished(10000));
  EXPECT_EQ(process_.exitCode(), 0);
}

// orbal-cli probe against a real server: the known answer, the key check
// value of the server's key, and the failures a monitor must see.
TEST_F(ServeCommandTest, ProbeChecksTheKnownAnswerOfARealServer) {
  const int port = FreePort();
  WriteParameters(port);
  StartServe();
  ASSERT_TRUE(WaitForOutput(Utf8(": e-ORBAL à l'écoute"_w1252))) << Output();
  const std::string checkValue = KeyCheckValue();
  ASSERT_EQ(checkValue.size(), 17u);

  const struct {
    QStringList args;
    int status;
    std::string said;  // on standard output for 0, standard error otherwise
  } cases[] = {
      {{"127.0.0.1", QString::number(port)}, 0, checkValue},
      {{"127.0.0.1", QString::number(port), "--expect", QString::fromStdString(checkValue)}, 0, checkValue},
      {{"127.0.0.1", QString::number(port), "--expect", "0000000000000000C"}, 1, Utf8("une autre clé"_w1252)},
      {{"127.0.0.1", QString::number(FreePort())}, 1, Utf8("connexion à 127.0.0.1"_w1252)},
      {{"127.0.0.1"}, 2, "probe takes a host and a port"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    QProcess probe;
    probe.start(folder_.path() + "/orbal-cli", QStringList{"probe"} + c.args);
    ASSERT_TRUE(WaitFor([&] { return probe.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(probe.exitCode(), c.status);
    const std::string said =
        (c.status == 0 ? probe.readAllStandardOutput() : probe.readAllStandardError()).toStdString();
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
  }
  // The server answered the three probes that reached it, and only those.
  ::kill(static_cast<pid_t>(process_.processId()), SIGUSR1);
  EXPECT_TRUE(WaitForOutput(Utf8(": compteurs : 3 requête(s) traitée(s), 3 connexion(s) acceptée(s)"_w1252)))
      << Output();
}

}  // namespace
}  // namespace orbal
