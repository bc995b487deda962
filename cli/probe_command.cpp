// orbal-cli probe HOST PORT: a monitor's known-answer check of an e-ORBAL
// server. A bare TCP connect only shows that something listens (and costs
// the server's log five lines); this sends the request of the key check
// value, the one identity every site may show, and checks the answer's form:
// the server reads, derives with a key and answers as the engine does. With
// --expect it also checks the linkage number, which is the key check value
// of the server's key. It holds no key itself.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "engine/anonym.h"
#include "engine/key_check_value.h"
#include "engine/result_layout.h"

namespace orbal::cli {

namespace {

constexpr std::chrono::milliseconds kPatience{5000};
constexpr std::string_view kLinkageAlphabet = "0123456789ABCDEFGHJKMNPQRSTUWXYZ";

int Fail(const std::string& why) {
  std::fprintf(stderr, "orbal-cli: probe: %s\n", why.c_str());
  return 1;
}

int Usage(const std::string& problem) {
  std::fprintf(stderr, "orbal-cli: %s\nTry 'orbal-cli probe --help'.\n", problem.c_str());
  return 2;
}

int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// A connected socket, or -1 with `why` set.
int Connect(const std::string& host, const std::string& port, std::chrono::steady_clock::time_point deadline,
            std::string& why) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int e = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); e != 0) {
    why = host + ": " + ::gai_strerror(e);
    return -1;
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  int error = fd < 0 ? errno : 0;
  if (fd >= 0 && ::connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
    error = errno;
    if (error == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      error = ::poll(&p, 1, MillisecondsLeft(deadline)) == 1 ? 0 : ETIMEDOUT;
      socklen_t length = sizeof error;
      if (error == 0) ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    }
  }
  ::freeaddrinfo(found);
  if (error == 0) return fd;
  why = "connexion à " + host + ":" + port + " impossible : " + std::strerror(error);
  if (fd >= 0) ::close(fd);
  return -1;
}

// What is wrong with `reply` as the answer to `request`; empty when nothing.
std::string ReplyFault(std::string_view request, std::string_view reply, const std::string& expected) {
  if (reply.size() != kIdentityResultLength + 1 || reply.back() != '\0')
    return "réponse de " + std::to_string(reply.size()) + " octets au lieu de " +
           std::to_string(kIdentityResultLength + 1) + " (45 caractères et un NUL)";
  const std::string_view line = reply.substr(0, kIdentityResultLength);
  const std::string_view block = line.substr(result::kIdentityBlockAt, result::kIdentityBlockLength);
  const std::array<char, 4> check = CheckValue(block);
  if (line.substr(result::kIdentityCheckValueAt, 4) != std::string_view(check.data(), check.size()))
    return "valeur de contrôle de la réponse fausse";
  const IdentityCodes codes = CheckIdentity(request);
  if (line.substr(result::kIdentityCodesAt, codes.size()) != std::string_view(codes.data(), codes.size()))
    return "codes de contrôle inattendus : " + std::string(line.substr(result::kIdentityCodesAt, codes.size()));
  const std::string_view number = line.substr(result::kLinkageNumberAt, kLinkageNumberWidth);
  if (number.back() != 'C' || number.substr(0, 16).find_first_not_of(kLinkageAlphabet) != std::string_view::npos)
    return "numéro de chaînage mal formé : " + std::string(number);
  if (line.substr(result::kStayNumberAt) != request.substr(kCheckIdentity.size()))
    return "numéro de séjour non rendu tel quel";
  if (!expected.empty() && number != expected)
    return "numéro de chaînage " + std::string(number) + " au lieu de " + expected + " : le serveur a une autre clé";
  return {};
}

// The identity of the key check value, as an identity-only request.
std::string ProbeRequest() {
  std::string request(kCheckIdentity);
  request.resize(kIdentityLength, ' ');
  return request;
}

}  // namespace

int RunProbe(const std::vector<std::string>& args) {
  std::vector<std::string> operands;
  std::string expected;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--expect") {
      if (i + 1 >= args.size()) return Usage("--expect needs the expected linkage number");
      expected = args[++i];
    } else {
      operands.push_back(args[i]);
    }
  }
  if (operands.size() != 2) return Usage("probe takes a host and a port");

  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  std::string why;
  const int fd = Connect(operands[0], operands[1], deadline, why);
  if (fd < 0) return Fail(why);
  const std::string request = ProbeRequest();
  std::string reply;
  bool sent = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
  // The answer ends with its NUL; a longer one is read no further.
  while (sent && (reply.empty() || reply.back() != '\0') && reply.size() <= kFullResultLength + 1) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, MillisecondsLeft(deadline)) != 1) break;
    char buffer[256];
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    reply.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  if (!sent) return Fail("envoi de la demande impossible");
  if (reply.empty()) return Fail("aucune réponse en " + std::to_string(kPatience.count() / 1000) + " s");
  if (const std::string fault = ReplyFault(request, reply, expected); !fault.empty()) return Fail(fault);
  std::printf("e-ORBAL %s:%s répond : %s\n", operands[0].c_str(), operands[1].c_str(),
              std::string(reply.substr(result::kLinkageNumberAt, kLinkageNumberWidth)).c_str());
  return 0;
}

}  // namespace orbal::cli
