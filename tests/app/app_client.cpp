/*
 * Test helpers that wait with the Qt event loop, read and write whole files as bytes, build a
 * fixed-width record, and talk to a loopback TCP server. WaitFor drives all waiting.
 * Client::Receive and Client::WaitClosed pass it predicates that call Drain, so each wakeup of the
 * loop moves whatever bytes have arrived into received_ and notes a close by the server in
 * closed_. A Client connects once, blocking, in its constructor. It then switches to non-blocking
 * mode, so later reads never stall the loop that runs the server under test.
 */
#include "tests/app/app_client.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

namespace orbal::app::testing {

// Returns false only when the deadline passes before done holds. done is checked before every
// wait, so a condition that already holds returns true at once without running the loop.
bool WaitFor(const std::function<bool()>& done, int ms) {
  const QDeadlineTimer deadline(ms);
  QTimer tick;  // wakes the loop for what it does not watch (a client's socket)
  tick.start(5);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Padding the stay field to 20 characters keeps the record the same length for every n; for n = 7
// the field is SEJ7 followed by 16 spaces.
std::string FullRecord(int n) {
  std::string stay = "SEJ" + std::to_string(n);
  stay.resize(20, ' ');
  return "175051234567801021980"
         "1" +
         stay +
         "1"
         "1"
         "10"
         "1"
         "1"
         "001"
         "0000000100"
         "0000000200"
         "0000000300"
         "0000";
}

Client::Client(int port) {
  // SOCK_CLOEXEC keeps the descriptor out of any child process the tests start.
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
  // The kernel completes the handshake alone: a blocking connect does not
  // need the server's thread.
  connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0;
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

Client::~Client() {
  if (fd_ >= 0) ::close(fd_);
}

bool Client::Send(std::string_view bytes) {
  // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE; a
  // partial send also counts as failure.
  return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

void Client::Drain() {
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    if (got > 0) {
      received_.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    // A return of zero means the server closed. EAGAIN, EWOULDBLOCK or EINTR only mean nothing
    // more is waiting right now. Any other error is recorded as closed too, which ends the
    // caller's wait.
    if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) closed_ = true;
    return;
  }
}

std::string Client::Receive(std::size_t count, int ms) {
  // Only bytes that arrive during this call are returned, since earlier bytes stay in received_
  // before start. With ms = 0 the predicate runs once, which makes this a single poll; the result
  // can be shorter than count, or longer, because Drain takes everything waiting.
  const std::size_t start = received_.size();
  WaitFor(
      [&] {
        Drain();
        return received_.size() - start >= count || closed_;
      },
      ms);
  return received_.substr(start);
}

bool Client::WaitClosed(int ms) {
  return WaitFor(
      [&] {
        Drain();
        return closed_;
      },
      ms);
}

}  // namespace orbal::app::testing
