// The e-ORBAL server over real loopback sockets. The server and the clients
// share the test's thread: clients are non-blocking descriptors, and every
// wait runs the event loop so that the server can answer.
#include "server/eorbal_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/windows1252.h"
#include "engine/anonym.h"
#include "lib/include/brume1.h"
#include "platform/profile_file.h"
#include "platform/program_directory.h"
#include "server/server_parameters.h"
#include "tests/support/event_wait.h"
#include "tests/support/loopback_client.h"
#include "tests/support/server_view_recorder.h"
#include "tests/support/vidhosp_record.h"

namespace orbal {
namespace {

using testing::FreePort;
using testing::FullRecord;
using testing::RunEventLoopFor;
using testing::WaitFor;
using Client = testing::LoopbackClient;
using RecordingView = testing::ServerViewRecorder;

// The names of this test's network: one address has a name, the others
// none, whatever this machine's own resolver says.
std::string HostOf(std::string_view address) { return address == "127.0.0.1" ? "loopback.test" : ""; }

// Answers from HostOf, as a resolver does: later, on the server's thread.
void FixedNames(const std::string& address, QObject* context, std::function<void(std::string)> done) {
  QTimer::singleShot(0, context, [address, done = std::move(done)] { done(HostOf(address)); });
}

std::string Answer(std::string_view request) { return std::string(ProcessRequest(request).withNul()); }

std::int32_t CallLibrary(const char* operation) {
  std::int32_t result = 0;
  char out[18] = "0";
  ANODRUV_1(operation, &result, "0", "0", "0", out);
  return result;
}

// The demo key from the build's drive A:, so that answers carry linkage
// numbers; loaded before any test moves the program folder.
class KeyEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_EQ(CallLibrary("0"), 0) << "the build's drive A: holds no usable key image"; }
  void TearDown() override { CallLibrary("2"); }
};

const auto* const kKeyEnvironment = ::testing::AddGlobalTestEnvironment(new KeyEnvironment);

constexpr std::string_view kOutOfDescriptors =
    ": plus aucun descripteur de fichier libre, les nouvelles connexions attendent qu'une connexion se ferme"_w1252;
constexpr std::string_view kAddressAtLimit = ": limite de connexions simultanées atteinte pour ["_w1252;
constexpr std::string_view kAddressAtLimitEnd = "], les suivantes sont refusées"_w1252;

class EOrbalServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(directory_.isValid());
    SetProgramDirectoryForTesting(directory_.path().toStdString() + "/");
    UseLookup(&FixedNames);
  }
  void TearDown() override {
    // A server destroyed under a running lookup would strand its callback.
    server_.reset();
    SetProgramDirectoryForTesting("");
  }

  void WriteParameters(int port, const std::vector<std::string>& addresses) {
    IniFile file(ParameterFilePath());
    ASSERT_TRUE(file.WriteInteger("Général"_w1252, "Port", port));
    ASSERT_TRUE(WriteAuthorisedAddresses(file, addresses));
  }

  // Activates on a port of the system's choice.
  void Start(const std::vector<std::string>& addresses) {
    WriteParameters(0, addresses);
    ASSERT_TRUE(Activate());
    view_.events.clear();
    view_.logLines.clear();
  }

  bool WaitLogLines(std::size_t count) {
    return WaitFor([&] { return view_.logLines.size() >= count; });
  }

  // Starts the server on what the parameter file says now, as every
  // activation does.
  bool Activate() { return server_->Start(ReadServerSettings()); }

  // Replaces the server by one whose host names come from `lookup`, and
  // stops it once, as start-up does.
  void UseLookup(EOrbalServer::HostLookup lookup, std::size_t maxConnectionsPerAddress = 0) {
    EOrbalServer::Options options;
    options.maxConnectionsPerAddress = maxConnectionsPerAddress;
    options.timestamp = [] { return std::string("T"); };
    options.lookup = std::move(lookup);
    options.hostLookupWait = std::chrono::milliseconds(200);
    server_ = std::make_unique<EOrbalServer>(view_, std::move(options));
    server_->Stop();
  }

  static std::string Line(std::string_view head, const char* address, const std::string& host, std::string_view tail) {
    return "T" + std::string(head) + address + "](" + host + std::string(tail);
  }
  // The lines of a connection whose name the system's lookup gives, or
  // `host` when given.
  static std::string Attempt(const char* a, const std::string* host = nullptr) {
    return Line(": demande de connexion de ["_w1252, a, host ? *host : HostOf(a), ")");
  }
  static std::string Accepted(const char* a, const std::string* host = nullptr) {
    return Line(": connexion de ["_w1252, a, host ? *host : HostOf(a), ") acceptée"_w1252);
  }
  static std::string Refused(const char* a, const std::string* host = nullptr) {
    return Line(": connexion de ["_w1252, a, host ? *host : HostOf(a), ") refusée"_w1252);
  }
  static std::string Disconnected(const char* a, const std::string* host = nullptr) {
    return Line(": déconnexion de ["_w1252, a, host ? *host : HostOf(a), ")");
  }
  static std::string Count(int n) { return std::to_string(n) + " connexion(s) active(s)"; }

  QTemporaryDir directory_;
  RecordingView view_;
  std::unique_ptr<EOrbalServer> server_;
};

TEST_F(EOrbalServerTest, StopAndStartShowEveryStatusText) {
  const std::vector<std::string> stopped = {
      "connections|", "icon|OFFORBAL", "log|T" + std::string(": arrêt de e-ORBAL et des connexions en cours"_w1252),
      "mode|" + std::string("Mode serveur désactivé"_w1252), "tip|ORBAL"};
  EXPECT_EQ(view_.events, stopped);
  EXPECT_FALSE(server_->IsListening());

  const int port = FreePort();
  WriteParameters(port, {"127.0.0.1", "10.0.0.5"});
  view_.events.clear();
  ASSERT_TRUE(Activate());
  const std::vector<std::string> started = {
      "tip|ORBAL" + std::string(" à l'écoute sur le port "_w1252) + std::to_string(port), "icon|ONORBAL",
      "log|T" + std::string(": e-ORBAL à l'écoute"_w1252), "mode|" + std::string("Mode serveur activé"_w1252),
      "connections|0 connexion(s) active(s)"};
  EXPECT_EQ(view_.events, started);
  EXPECT_TRUE(server_->IsListening());
  EXPECT_EQ(server_->ListeningPort(), port);
  EXPECT_EQ(server_->AuthorisedAddresses(), (std::vector<std::string>{"127.0.0.1", "10.0.0.5"}));

  view_.events.clear();
  server_->Stop();
  EXPECT_EQ(view_.events, stopped);
  EXPECT_FALSE(server_->IsListening());
}

TEST_F(EOrbalServerTest, AcceptedClientGetsTheEngineAnswerWithItsNulOnTheSameConnection) {
  Start({"127.0.0.1"});
  Client client("127.0.0.1", server_->ListeningPort());
  ASSERT_TRUE(client.connected());

  const std::string full = FullRecord();
  const std::vector<std::string> requests = {
      full,                // 102 + NUL
      full.substr(0, 42),  // identity only: 45 + NUL
      full.substr(0, 23),  // shortest identity request, padded
      full + "\r\n",       // a line end is part of the request: rejected
      full.substr(0, 22),  // too short: rejected
  };
  for (const std::string& request : requests) {
    SCOPED_TRACE(request);
    const std::string expected = Answer(request);
    ASSERT_TRUE(client.Send(request));
    EXPECT_EQ(client.Receive(expected.size()), expected);
    EXPECT_EQ(expected.back(), '\0');
  }
  EXPECT_EQ(Answer(full).size(), 103u);
  EXPECT_EQ(Answer(full.substr(0, 42)).size(), 46u);
  EXPECT_FALSE(client.closedByServer());

  ASSERT_TRUE(WaitLogLines(2));
  EXPECT_EQ(view_.logLines, (std::vector<std::string>{Attempt("127.0.0.1"), Accepted("127.0.0.1")}));
  EXPECT_EQ(view_.connectionsPanel, Count(1));
  EXPECT_EQ(server_->RequestsAnswered(), requests.size());

  client.Close();
  ASSERT_TRUE(WaitLogLines(3));
  EXPECT_EQ(view_.logLines.back(), Disconnected("127.0.0.1"));
  EXPECT_EQ(view_.connectionsPanel, Count(0));
}

TEST_F(EOrbalServerTest, ARequestWhoseLinkageNumberTheLibraryRefusesGetsNoAnswerAndTheLogSaysWhy) {
  Start({"127.0.0.1"});
  Client client("127.0.0.1", server_->ListeningPort());
  ASSERT_TRUE(client.connected());
  CallLibrary("2");
  ASSERT_TRUE(client.Send(FullRecord()));
  EXPECT_TRUE(client.WaitClosed());
  // Drive A: is the one beside the test program.
  SetProgramDirectoryForTesting("");
  ASSERT_EQ(CallLibrary("0"), 0);
  SetProgramDirectoryForTesting(directory_.path().toStdString() + "/");

  EXPECT_EQ(client.received(), "");
  EXPECT_EQ(server_->RequestsAnswered(), 0u);
  ASSERT_TRUE(WaitLogLines(4));
  EXPECT_EQ(view_.logLines,
            (std::vector<std::string>{
                Attempt("127.0.0.1"), Accepted("127.0.0.1"),
                Line(": requête de ["_w1252, "127.0.0.1", HostOf("127.0.0.1"),
                     ") sans réponse : la bibliothèque de chaînage a refusé le numéro anonyme (clé non chargée)"_w1252),
                Disconnected("127.0.0.1")}));
  EXPECT_EQ(view_.connectionsPanel, Count(0));
}

struct AuthorisationCase {
  std::vector<std::string> authorised;
  const char* from;
  bool accepted;
};

void PrintTo(const AuthorisationCase& c, std::ostream* out) {
  *out << c.from << (c.accepted ? " accepted by" : " refused by");
  for (const std::string& a : c.authorised) *out << ' ' << a;
}

class AuthorisationTest : public EOrbalServerTest, public ::testing::WithParamInterface<AuthorisationCase> {};

TEST_P(AuthorisationTest, OnlyListedAddressTextsAreServed) {
  const AuthorisationCase& c = GetParam();
  Start(c.authorised);
  Client client(c.from, server_->ListeningPort());
  ASSERT_TRUE(client.connected());
  if (c.accepted) {
    const std::string request = FullRecord();
    ASSERT_TRUE(client.Send(request));
    EXPECT_EQ(client.Receive(103), Answer(request));
    ASSERT_TRUE(WaitLogLines(2));
    EXPECT_EQ(view_.logLines, (std::vector<std::string>{Attempt(c.from), Accepted(c.from)}));
  } else {
    // Closed at once, without a byte; attempt, refusal and disconnection.
    ASSERT_TRUE(client.WaitClosed());
    EXPECT_EQ(client.received(), "");
    ASSERT_TRUE(WaitLogLines(3));
    EXPECT_EQ(view_.logLines, (std::vector<std::string>{Attempt(c.from), Refused(c.from), Disconnected(c.from)}));
    EXPECT_EQ(view_.connectionsPanel, Count(0));
  }
}

INSTANTIATE_TEST_SUITE_P(Addresses, AuthorisationTest,
                         ::testing::Values(AuthorisationCase{{"127.0.0.1"}, "127.0.0.2", false},
                                           // The comparison is on the text: leading zeros do not match.
                                           AuthorisationCase{{"127.000.000.001"}, "127.0.0.1", false},
                                           AuthorisationCase{{"10.0.0.5", "127.0.0.2"}, "127.0.0.2", true},
                                           AuthorisationCase{{}, "127.0.0.1", false}));

TEST_F(EOrbalServerTest, RefusedAttemptLowersTheCountOfOthersButNeverBelowZero) {
  Start({"127.0.0.1"});
  Client accepted("127.0.0.1", server_->ListeningPort());
  ASSERT_TRUE(WaitLogLines(2));
  EXPECT_EQ(view_.connectionsPanel, Count(1));

  Client refused("127.0.0.2", server_->ListeningPort());
  ASSERT_TRUE(refused.WaitClosed());
  ASSERT_TRUE(WaitLogLines(5));
  EXPECT_EQ(view_.connectionsPanel, Count(0));
  EXPECT_EQ(server_->ActiveConnections(), 0);

  // The accepted connection is still served, and its end keeps the count at 0.
  const std::string request = FullRecord();
  ASSERT_TRUE(accepted.Send(request));
  EXPECT_EQ(accepted.Receive(103), Answer(request));
  accepted.Close();
  ASSERT_TRUE(WaitLogLines(6));
  EXPECT_EQ(view_.logLines.back(), Disconnected("127.0.0.1"));
  EXPECT_EQ(view_.connectionsPanel, Count(0));
}

TEST_F(EOrbalServerTest, RequestInTwoPiecesIsAnsweredTwice) {
  Start({"127.0.0.1"});
  Client client("127.0.0.1", server_->ListeningPort());
  const std::string request = FullRecord();
  for (const std::string& piece : {request.substr(0, 40), request.substr(40)}) {
    const std::string expected = Answer(piece);
    ASSERT_TRUE(client.Send(piece));
    EXPECT_EQ(client.Receive(expected.size()), expected);
  }
  EXPECT_EQ(server_->RequestsAnswered(), 2u);
}

TEST_F(EOrbalServerTest, DeactivationClosesEveryConnectionWithoutDisconnectionLines) {
  Start({"127.0.0.1"});
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < 3; ++i) clients.push_back(std::make_unique<Client>("127.0.0.1", server_->ListeningPort()));
  ASSERT_TRUE(WaitLogLines(6));
  EXPECT_EQ(view_.connectionsPanel, Count(3));

  view_.logLines.clear();
  server_->Stop();
  for (auto& client : clients) EXPECT_TRUE(client->WaitClosed());
  RunEventLoopFor(100);  // room for any stray line to show up
  EXPECT_EQ(view_.logLines,
            (std::vector<std::string>{"T" + std::string(": arrêt de e-ORBAL et des connexions en cours"_w1252)}));
  EXPECT_EQ(view_.connectionsPanel, "");
  EXPECT_EQ(server_->ActiveConnections(), 3);

  ASSERT_TRUE(Activate());
  EXPECT_EQ(view_.connectionsPanel, Count(0));
  EXPECT_EQ(server_->ActiveConnections(), 0);
}

TEST_F(EOrbalServerTest, ActivationFailsOnABusyOrImpossiblePort) {
  QTcpServer other;
  ASSERT_TRUE(other.listen(QHostAddress::AnyIPv4, 0));
  for (const int port : {static_cast<int>(other.serverPort()), 65536, -1}) {
    SCOPED_TRACE(port);
    WriteParameters(port, {"127.0.0.1"});
    view_.events.clear();
    EXPECT_FALSE(Activate());
    EXPECT_FALSE(server_->IsListening());
    // What follows a failed start is the caller's to show.
    EXPECT_EQ(view_.events, std::vector<std::string>{});
  }
}

TEST_F(EOrbalServerTest, AddressListChangesTakeEffectAtTheNextActivation) {
  Start({"127.0.0.1"});
  WriteParameters(server_->ListeningPort(), {"127.0.0.2"});
  Client before("127.0.0.2", server_->ListeningPort());
  EXPECT_TRUE(before.WaitClosed());

  server_->Stop();
  ASSERT_TRUE(Activate());
  Client after("127.0.0.2", server_->ListeningPort());
  const std::string request = FullRecord();
  ASSERT_TRUE(after.Send(request));
  EXPECT_EQ(after.Receive(103), Answer(request));
}

TEST_F(EOrbalServerTest, AnswersTheSocketCannotTakeYetAreDeliveredWholeAndInOrder) {
  Start({"127.0.0.1"});
  Client client("127.0.0.1", server_->ListeningPort(), 4096);
  // The client does not read until the socket has refused part of an answer.
  std::string expected;
  // Bounded: loopback buffers take about 2 MB before the server must keep any.
  for (int i = 0; i < 100000 && server_->PendingReplyBytes() == 0; ++i) {
    const std::string request = FullRecord(i);
    ASSERT_TRUE(client.Send(request));
    ASSERT_TRUE(WaitFor([&] { return server_->RequestsAnswered() == static_cast<std::uint64_t>(i) + 1; }));
    expected += Answer(request);
  }
  ASSERT_GT(server_->PendingReplyBytes(), 0u);
  // A client that stops sending still gets every answer it asked for.
  client.StopSending();
  EXPECT_EQ(client.Receive(expected.size()), expected);
  EXPECT_TRUE(client.WaitClosed());
  EXPECT_EQ(server_->PendingReplyBytes(), 0u);
  ASSERT_TRUE(WaitLogLines(3));
  EXPECT_EQ(view_.logLines.back(), Disconnected("127.0.0.1"));
}

TEST_F(EOrbalServerTest, ClientThatReadsWhileItKeepsSendingIsNeverCutOff) {
  Start({"127.0.0.1"});
  Client client("127.0.0.1", server_->ListeningPort(), 4096);
  ASSERT_TRUE(WaitLogLines(2));
  const std::string request = FullRecord();
  const std::string answer = Answer(request);
  std::uint64_t sent = 0;
  const auto sendOne = [&] {
    ASSERT_TRUE(client.Send(request));
    ++sent;
    ASSERT_TRUE(WaitFor([&] { return server_->RequestsAnswered() == sent; }));
  };
  for (int i = 0; i < 100000 && server_->PendingReplyBytes() == 0; ++i) sendOne();
  ASSERT_GT(server_->PendingReplyBytes(), 0u);
  // Each new request now arrives together with room to write: more answers
  // in all than the bound, none of them may be held back for good.
  for (int i = 0; i < 15000 && !HasFatalFailure(); ++i) {
    client.Drain();
    sendOne();
  }
  EXPECT_EQ(view_.logLines.size(), 2u);
  client.Receive(sent * answer.size() - client.received().size());
  ASSERT_EQ(client.received().size(), sent * answer.size());
  for (std::uint64_t k = 0; k < sent; ++k)
    ASSERT_EQ(client.received().compare(k * answer.size(), answer.size(), answer), 0);
}

// How little the wait costs is measured by bench/server/bench_descriptor_wait.
TEST_F(EOrbalServerTest, OutOfDescriptorsTheServerSaysSoOnceThenAccepts) {
  Start({"127.0.0.1"});
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < 3; ++i) clients.push_back(std::make_unique<Client>("127.0.0.1", server_->ListeningPort()));

  // Take every descriptor left, so that the queued connections cannot be
  // accepted yet.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  int highest = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    highest = std::max(highest, std::stoi(entry.path().filename().string()));
  rlimit low = saved;
  low.rlim_cur = static_cast<rlim_t>(highest) + 16;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> taken;
  for (int fd; (fd = ::dup(0)) >= 0;) taken.push_back(fd);

  RunEventLoopFor(500);
  for (const int fd : taken) ::close(fd);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  // Said once, however many times the server looked again.
  EXPECT_EQ(view_.logLines, std::vector<std::string>{"T" + std::string(kOutOfDescriptors)});

  ASSERT_TRUE(WaitLogLines(7));
  EXPECT_EQ(view_.connectionsPanel, Count(3));
  const std::string request = FullRecord();
  ASSERT_TRUE(clients[2]->Send(request));
  EXPECT_EQ(clients[2]->Receive(103), Answer(request));
}

// One address holds at most its share of the connections: the next are
// refused as an unknown address is, said once in the log, while another
// address is still served; a connection that ends makes room again.
TEST_F(EOrbalServerTest, AddressAtItsConnectionLimitIsRefusedWhileAnotherIsServed) {
  UseLookup(&FixedNames, 3);
  Start({"127.0.0.1", "127.0.0.2"});
  std::vector<std::unique_ptr<Client>> one;
  for (int i = 0; i < 5; ++i) one.push_back(std::make_unique<Client>("127.0.0.1", server_->ListeningPort()));
  EXPECT_TRUE(one[3]->WaitClosed());
  EXPECT_TRUE(one[4]->WaitClosed());
  const std::string request = FullRecord();
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(one[i]->Send(request));
    EXPECT_EQ(one[i]->Receive(103), Answer(request)) << i;
  }
  const std::string limit = "T" + std::string(kAddressAtLimit) + "127.0.0.1" + std::string(kAddressAtLimitEnd);
  EXPECT_TRUE(
      WaitFor([&] { return std::count(view_.logLines.begin(), view_.logLines.end(), Refused("127.0.0.1")) == 2; }));
  EXPECT_EQ(std::count(view_.logLines.begin(), view_.logLines.end(), limit), 1);

  Client other("127.0.0.2", server_->ListeningPort());
  ASSERT_TRUE(other.Send(request));
  EXPECT_EQ(other.Receive(103), Answer(request));

  one[0]->Close();
  // Two refused, then the one that ended.
  ASSERT_TRUE(WaitFor(
      [&] { return std::count(view_.logLines.begin(), view_.logLines.end(), Disconnected("127.0.0.1")) == 3; }));
  Client again("127.0.0.1", server_->ListeningPort());
  ASSERT_TRUE(again.Send(request));
  EXPECT_EQ(again.Receive(103), Answer(request));
}

// The system's own bound on a listening socket's queue.
int SystemQueueMaximum() {
  std::ifstream in("/proc/sys/net/core/somaxconn");
  int value = SOMAXCONN;
  in >> value;
  return value;
}

// A burst arrives while the server's thread is busy elsewhere (a batch
// conversion): the system must complete every handshake by itself and keep
// the connections queued until the server accepts them. A connection the
// queue has no room for stays half-open, its handshake retried for seconds.
TEST_F(EOrbalServerTest, BurstWhileTheServerIsBusyIsQueuedInFullThenAnswered) {
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  // Clients and accepted connections both take descriptors in this process.
  const int burst = std::min<int>({1000, SystemQueueMaximum(), static_cast<int>(limit.rlim_cur / 2) - 64});
  ASSERT_GT(burst, 64) << "too few descriptors or too small a system queue for a burst";
  Start({"127.0.0.1"});

  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<std::uint16_t>(server_->ListeningPort()));
  ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
  std::vector<pollfd> clients;
  for (int i = 0; i < burst; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    const int r = ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server);
    ASSERT_TRUE(r == 0 || errno == EINPROGRESS) << std::strerror(errno);
    clients.push_back({fd, POLLOUT, 0});
  }
  // The event loop does not run here: only the system answers handshakes.
  int established = 0;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < giveUp) {
    established = 0;
    for (pollfd& p : clients) {
      p.revents = 0;
      int error = 0;
      socklen_t length = sizeof error;
      if (::poll(&p, 1, 0) == 1 && ::getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)
        ++established;
    }
    if (established == burst) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(established, burst) << "connections completed while the server was busy";

  // Then every client is answered once the loop runs again.
  const std::string request = FullRecord();
  const std::string expected = Answer(request);
  for (const pollfd& p : clients) ::send(p.fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::vector<std::string> received(clients.size());
  int answered = 0;
  WaitFor(
      [&] {
        answered = 0;
        for (std::size_t i = 0; i < clients.size(); ++i) {
          char buffer[256];
          const ssize_t got = ::recv(clients[i].fd, buffer, sizeof buffer, 0);
          if (got > 0) received[i].append(buffer, static_cast<std::size_t>(got));
          if (received[i] == expected) ++answered;
        }
        return answered == burst;
      },
      20000);
  EXPECT_EQ(answered, burst);
  for (const pollfd& p : clients) ::close(p.fd);
}

TEST_F(EOrbalServerTest, ClientThatNeverReadsIsClosedOnceItsAnswersPassTheBound) {
  Start({"127.0.0.1"});
  Client client("127.0.0.1", server_->ListeningPort(), 4096);
  ASSERT_TRUE(WaitLogLines(2));
  const std::string request = FullRecord();
  std::size_t largest = 0;
  // Bounded: about 2 MB in loopback buffers, then 1 MiB kept by the server.
  for (int i = 0; i < 100000 && view_.logLines.size() < 3; ++i) {
    if (!client.Send(request)) break;
    WaitFor([&] { return server_->RequestsAnswered() > static_cast<std::uint64_t>(i) || view_.logLines.size() >= 3; });
    largest = std::max(largest, server_->PendingReplyBytes());
  }
  ASSERT_TRUE(WaitLogLines(3));
  EXPECT_EQ(view_.logLines.back(), Disconnected("127.0.0.1"));
  EXPECT_EQ(view_.connectionsPanel, Count(0));
  EXPECT_GT(largest, EOrbalServer::kMaxPendingReply - 103);
  EXPECT_LE(largest, EOrbalServer::kMaxPendingReply);
  EXPECT_EQ(server_->PendingReplyBytes(), 0u);
}

// Host names that arrive when the test says so, or never.
struct ScriptedLookup {
  std::vector<std::function<void(std::string)>> waiting;

  EOrbalServer::HostLookup Function() {
    return [this](const std::string&, QObject*, std::function<void(std::string)> done) {
      waiting.push_back(std::move(done));
    };
  }
};

TEST_F(EOrbalServerTest, SlowNameHoldsBackOnlyItsOwnConnectionsLinesNeverItsRequests) {
  ScriptedLookup names;
  UseLookup(names.Function());
  Start({"127.0.0.1", "127.0.0.2"});

  Client a("127.0.0.1", server_->ListeningPort());
  const std::string request = FullRecord();
  ASSERT_TRUE(a.Send(request));
  EXPECT_EQ(a.Receive(103), Answer(request));
  EXPECT_TRUE(view_.logLines.empty());

  Client b("127.0.0.2", server_->ListeningPort());
  ASSERT_TRUE(WaitFor([&] { return names.waiting.size() == 2; }));
  const std::string hostA = "a.example", hostB = "b.example";
  names.waiting[1](hostB);
  EXPECT_EQ(view_.logLines, (std::vector<std::string>{Attempt("127.0.0.2", &hostB), Accepted("127.0.0.2", &hostB)}));
  EXPECT_EQ(view_.connectionsPanel, Count(1));

  a.Close();
  ASSERT_TRUE(b.Send(request));  // b's answer comes after the server has seen a go
  EXPECT_EQ(b.Receive(103), Answer(request));
  EXPECT_EQ(view_.logLines.size(), 2u);

  names.waiting[0](hostA);
  EXPECT_EQ(view_.logLines, (std::vector<std::string>{Attempt("127.0.0.2", &hostB), Accepted("127.0.0.2", &hostB),
                                                      Attempt("127.0.0.1", &hostA), Accepted("127.0.0.1", &hostA),
                                                      Disconnected("127.0.0.1", &hostA)}));
  EXPECT_EQ(view_.connectionsPanel, Count(1));
}

TEST_F(EOrbalServerTest, NameThatNeverComesLeavesTheHostEmptyAfterTheWait) {
  ScriptedLookup names;
  UseLookup(names.Function());
  Start({"127.0.0.1"});
  Client refused("127.0.0.2", server_->ListeningPort());
  ASSERT_TRUE(refused.WaitClosed());
  EXPECT_TRUE(view_.logLines.empty());

  const std::string none;
  ASSERT_TRUE(WaitLogLines(3));
  EXPECT_EQ(view_.logLines, (std::vector<std::string>{Attempt("127.0.0.2", &none), Refused("127.0.0.2", &none),
                                                      Disconnected("127.0.0.2", &none)}));
  ASSERT_EQ(names.waiting.size(), 1u);
  names.waiting[0]("late.example");  // too late: nothing more is written
  EXPECT_EQ(view_.logLines.size(), 3u);
}

TEST_F(EOrbalServerTest, StopWritesHeldLinesBeforeItsOwn) {
  ScriptedLookup names;
  UseLookup(names.Function());
  Start({"127.0.0.1"});
  Client a("127.0.0.1", server_->ListeningPort());
  const std::string request = FullRecord();
  ASSERT_TRUE(a.Send(request));
  EXPECT_EQ(a.Receive(103), Answer(request));

  server_->Stop();
  const std::string none;
  EXPECT_EQ(view_.logLines,
            (std::vector<std::string>{Attempt("127.0.0.1", &none), Accepted("127.0.0.1", &none),
                                      "T" + std::string(": arrêt de e-ORBAL et des connexions en cours"_w1252)}));
  EXPECT_EQ(view_.connectionsPanel, "");
  EXPECT_EQ(server_->ActiveConnections(), 1);
  EXPECT_TRUE(a.WaitClosed());
}

}  // namespace
}  // namespace orbal
