#pragma once
// Test helper shared by the suites that talk to a server on loopback: a
// client whose connect blocks and whose reads do not, so that a server on
// the test's own thread answers while the test waits on the event loop.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

#include "tests/support/event_wait.h"

namespace orbal::testing {

// A port that no program listens on at this moment, on any address, for a
// server the test is about to start.
inline int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t length = sizeof address;
  const bool found = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  ::close(fd);
  return found ? ntohs(address.sin_port) : 0;
}

class LoopbackClient {
 public:
  // To 127.0.0.1:`port`, from the address the system picks.
  explicit LoopbackClient(int port) { Connect(nullptr, port, 0); }
  // From `from` (any address of 127.0.0.0/8, which the server tells apart);
  // a small `receiveBuffer` makes a client that reads slowly fill up soon.
  LoopbackClient(const char* from, int port, int receiveBuffer = 0) { Connect(from, port, receiveBuffer); }
  ~LoopbackClient() { Close(); }
  LoopbackClient(const LoopbackClient&) = delete;
  LoopbackClient& operator=(const LoopbackClient&) = delete;

  bool connected() const { return connected_; }
  const std::string& received() const { return received_; }
  bool closedByServer() const { return closed_; }

  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  void StopSending() { ::shutdown(fd_, SHUT_WR); }

  bool Send(std::string_view bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }

  // Takes whatever has arrived; notes the end of the stream.
  void Drain() {
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
      if (got > 0) {
        received_.append(buffer, static_cast<std::size_t>(got));
        continue;
      }
      if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) closed_ = true;
      return;
    }
  }

  // Runs the event loop until `count` more bytes have arrived or the server
  // closed; returns what came.
  std::string Receive(std::size_t count, int ms = kWaitMs) {
    const std::size_t start = received_.size();
    WaitFor(
        [&] {
          Drain();
          return received_.size() - start >= count || closed_;
        },
        ms);
    return received_.substr(start);
  }

  // Sends one request and returns its answer, which ends at its NUL, or
  // what came before the server closed.
  std::string AnswerTo(std::string_view request, int ms = kWaitMs) {
    const std::size_t start = received_.size();
    if (!Send(request)) return {};
    WaitFor(
        [&] {
          Drain();
          return received_.find('\0', start) != std::string::npos || closed_;
        },
        ms);
    return received_.substr(start);
  }

  bool WaitClosed(int ms = kWaitMs) {
    return WaitFor(
        [&] {
          Drain();
          return closed_;
        },
        ms);
  }

 private:
  void Connect(const char* from, int port, int receiveBuffer) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    bool bound = true;
    if (from != nullptr) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      ::inet_pton(AF_INET, from, &local.sin_addr);
      bound = ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
    }
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    // The kernel completes the handshake on its own, so a blocking connect
    // does not need the server's thread.
    connected_ = bound && ::connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0;
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  }

  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
  std::string received_;
};

}  // namespace orbal::testing
