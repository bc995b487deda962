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
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/windows1252.h"
#include "engine/anonym.h"
#include "lib/include/brume1.h"
#include "platform/profile_file.h"
#include "server/server_parameters.h"

namespace orbal {
namespace {

namespace fs = std::filesystem;

bool WaitFor(const std::function<bool()>& done, int ms = 10000) {
  const QDeadlineTimer deadline(ms);
  QTimer tick;
  tick.start(5);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

int FreePort() {
  QTcpServer probe;
  probe.listen(QHostAddress::AnyIPv4, 0);
  return probe.serverPort();
}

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
  }

  void WriteParameters(int port) {
    IniFile file(folder_.path().toStdString() + "/orbal.par");
    ASSERT_TRUE(file.WriteInteger("Général"_w1252, "Port", port));
    ASSERT_TRUE(WriteAuthorisedAddresses(file, {"127.0.0.1"}));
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

  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string request = "1750512345678010219801SEJ1                1110110010000000100000000020000000003000000";
  ASSERT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  ::fcntl(fd, F_SETFL, O_NONBLOCK);
  std::string answer;
  bool closed = false;
  const auto drain = [&] {
    char buffer[512];
    ssize_t got;
    while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, static_cast<std::size_t>(got));
    if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) closed = true;
  };
  EXPECT_TRUE(WaitFor([&] {
    drain();
    return answer.size() >= 103;
  }));
  EXPECT_EQ(answer, std::string(ProcessRequest(request).withNul()));
  ASSERT_TRUE(WaitForOutput(Utf8(") acceptée"_w1252))) << Output();

  ::kill(static_cast<pid_t>(process_.processId()), GetParam());
  ASSERT_TRUE(process_.waitForFinished(10000));
  EXPECT_EQ(process_.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process_.exitCode(), 0);
  // The connection went with the server, which said so last.
  EXPECT_TRUE(WaitFor([&] {
    drain();
    return closed;
  }));
  ::close(fd);
  const std::string stopped = Utf8(": arrêt de e-ORBAL et des connexions en cours\nMode serveur désactivé\n"_w1252);
  ASSERT_GE(Output().size(), stopped.size());
  EXPECT_EQ(Output().substr(Output().size() - stopped.size()), stopped);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP));

TEST_F(ServeCommandTest, PortInUseEndsWithTheMessageOnStandardErrorAndAFailureStatus) {
  QTcpServer other;
  ASSERT_TRUE(other.listen(QHostAddress::AnyIPv4, 0));
  WriteParameters(other.serverPort());
  StartServe();
  ASSERT_TRUE(process_.waitForFinished(10000));
  EXPECT_NE(process_.exitCode(), 0);
  EXPECT_EQ(process_.readAllStandardError().toStdString(),
            Utf8("Problème avec la socket: e-ORBAL ne peut être activé !\n"_w1252));
  EXPECT_EQ(Output().find(Utf8("à l'écoute"_w1252)), std::string::npos);
}

}  // namespace
}  // namespace orbal
