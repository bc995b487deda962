// Load generator for request/answer servers on loopback: keeps N connections
// busy, each sending its request and waiting for the whole answer before the
// next, for a bounded time; checks every answer byte for byte; prints
// requests per second and latency percentiles. One thread, epoll.
//
//   load_generator --port P --request FILE --expect FILE
//                  [--connections N] [--seconds S] [--label TEXT]
//   load_generator --burst N --port P --request FILE --expect FILE
//                  [--seconds BOUND] [--label TEXT]
//   load_generator --free-port      prints a port nobody listens on
//
// The burst mode opens N connections at once, without waiting for any of
// them, sends one request on each as soon as it is connected and waits for
// every answer; it prints how many were answered and the slowest answer,
// counted from the moment its connection was asked for.
//
// Exit status 0 when every answer matched (in the burst mode: and came
// within BOUND seconds, 10 unless given), 1 otherwise, 2 on usage errors.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Connection {
  int fd = -1;
  std::size_t received = 0;
  Clock::time_point sentAt;
  bool waiting = false;
};

std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "load_generator: cannot read %s\n", path);
    std::exit(2);
  }
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return -1;
  ::close(fd);
  return ntohs(address.sin_port);
}

// Retries for a few seconds: the server may still be starting.
int Connect(int port) {
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  for (;;) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      const int on = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
      return fd;
    }
    ::close(fd);
    if (Clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool SendAll(int fd, const std::string& bytes) {
  // Requests are small: the socket takes them whole unless the peer is gone.
  return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

struct BurstClient {
  int fd = -1;
  Clock::time_point askedAt;
  std::size_t received = 0;
  bool sent = false;
  bool done = false;
};

// Every connection asked for at once; the clock of each starts before its
// connect call, so a handshake the server's queue had no room for counts.
int RunBurst(int port, int count, double boundSeconds, const std::string& label, const std::string& request,
             const std::string& expected) {
  const int epollFd = ::epoll_create1(EPOLL_CLOEXEC);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  std::vector<BurstClient> clients(static_cast<std::size_t>(count));
  std::uint64_t wrong = 0, lost = 0, answered = 0;
  std::vector<double> latenciesMs;
  latenciesMs.reserve(clients.size());
  for (std::size_t i = 0; i < clients.size(); ++i) {
    BurstClient& c = clients[i];
    c.askedAt = Clock::now();
    c.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (c.fd < 0) {
      std::fprintf(stderr, "load_generator: %s: out of descriptors after %zu connections\n", label.c_str(), i);
      return 2;
    }
    if (::connect(c.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
      ++lost;
      c.done = true;
      continue;
    }
    epoll_event event{};
    event.events = EPOLLOUT | EPOLLIN;
    event.data.u64 = i;
    ::epoll_ctl(epollFd, EPOLL_CTL_ADD, c.fd, &event);
  }
  const Clock::time_point start = clients.front().askedAt;
  const auto giveUp = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(boundSeconds));
  std::size_t outstanding = clients.size() - lost;
  std::vector<char> buffer(4096);
  epoll_event events[256];
  auto finish = [&](BurstClient& c) {
    c.done = true;
    --outstanding;
    ::epoll_ctl(epollFd, EPOLL_CTL_DEL, c.fd, nullptr);
  };
  while (outstanding > 0 && Clock::now() < giveUp) {
    const int ready = ::epoll_wait(epollFd, events, 256, 50);
    const Clock::time_point now = Clock::now();
    for (int e = 0; e < ready; ++e) {
      BurstClient& c = clients[events[e].data.u64];
      if (c.done) continue;
      if (!c.sent) {
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0 || !SendAll(c.fd, request)) {
          ++lost;  // refused or reset
          finish(c);
          continue;
        }
        c.sent = true;
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = events[e].data.u64;
        ::epoll_ctl(epollFd, EPOLL_CTL_MOD, c.fd, &event);
        continue;
      }
      const ssize_t got = ::recv(c.fd, buffer.data(), buffer.size(), 0);
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (got <= 0 || c.received + static_cast<std::size_t>(got) > expected.size() ||
          std::memcmp(buffer.data(), expected.data() + c.received, static_cast<std::size_t>(got)) != 0) {
        got <= 0 ? ++lost : ++wrong;
        finish(c);
        continue;
      }
      c.received += static_cast<std::size_t>(got);
      if (c.received < expected.size()) continue;
      ++answered;
      latenciesMs.push_back(std::chrono::duration<double, std::milli>(now - c.askedAt).count());
      finish(c);
    }
  }
  const std::uint64_t late = outstanding;  // no answer within the bound
  for (auto& c : clients) ::close(c.fd);
  std::sort(latenciesMs.begin(), latenciesMs.end());
  auto at = [&](double p) {
    if (latenciesMs.empty()) return 0.0;
    return latenciesMs[std::min(latenciesMs.size() - 1, static_cast<std::size_t>(p * latenciesMs.size()))];
  };
  std::printf(
      "%-12s burst=%d answered=%llu slowest_ms=%.1f p50_ms=%.1f p99_ms=%.1f bound_s=%.1f wrong=%llu lost=%llu "
      "unanswered=%llu\n",
      label.c_str(), count, static_cast<unsigned long long>(answered), latenciesMs.empty() ? 0.0 : latenciesMs.back(),
      at(0.50), at(0.99), boundSeconds, static_cast<unsigned long long>(wrong), static_cast<unsigned long long>(lost),
      static_cast<unsigned long long>(late));
  return answered == static_cast<std::uint64_t>(count) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0, connections = 50, burst = 0;
  double seconds = 5;
  bool secondsGiven = false;
  const char* requestPath = nullptr;
  const char* expectPath = nullptr;
  std::string label = "server";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--free-port") {
      std::printf("%d\n", FreePort());
      return 0;
    } else if (arg == "--port" && hasValue) {
      port = std::atoi(argv[++i]);
    } else if (arg == "--connections" && hasValue) {
      connections = std::atoi(argv[++i]);
    } else if (arg == "--seconds" && hasValue) {
      seconds = std::atof(argv[++i]);
      secondsGiven = true;
    } else if (arg == "--burst" && hasValue) {
      burst = std::atoi(argv[++i]);
    } else if (arg == "--request" && hasValue) {
      requestPath = argv[++i];
    } else if (arg == "--expect" && hasValue) {
      expectPath = argv[++i];
    } else if (arg == "--label" && hasValue) {
      label = argv[++i];
    } else {
      std::fprintf(stderr, "load_generator: unknown or incomplete option %s\n", arg.c_str());
      return 2;
    }
  }
  if (port <= 0 || !requestPath || !expectPath || connections <= 0 || burst < 0 || seconds <= 0 || seconds > 600) {
    std::fprintf(stderr,
                 "usage: load_generator --port P --request FILE --expect FILE [--connections N] "
                 "[--seconds S] [--label TEXT]\n"
                 "       load_generator --burst N --port P --request FILE --expect FILE [--seconds BOUND] "
                 "[--label TEXT]\n");
    return 2;
  }
  const std::string request = ReadFile(requestPath);
  const std::string expected = ReadFile(expectPath);
  if (request.empty() || expected.empty()) {
    std::fprintf(stderr, "load_generator: empty request or answer\n");
    return 2;
  }

  if (burst > 0) return RunBurst(port, burst, secondsGiven ? seconds : 10.0, label, request, expected);

  const int epollFd = ::epoll_create1(EPOLL_CLOEXEC);
  std::vector<Connection> pool(static_cast<std::size_t>(connections));
  for (std::size_t i = 0; i < pool.size(); ++i) {
    pool[i].fd = Connect(port);
    if (pool[i].fd < 0) {
      std::fprintf(stderr, "load_generator: %s: cannot connect to 127.0.0.1:%d\n", label.c_str(), port);
      return 1;
    }
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = i;
    ::epoll_ctl(epollFd, EPOLL_CTL_ADD, pool[i].fd, &event);
  }

  std::vector<char> buffer(std::max<std::size_t>(expected.size(), 4096) * 4);
  std::vector<std::uint32_t> latenciesNs;
  latenciesNs.reserve(8'000'000);
  std::uint64_t wrong = 0, lost = 0, counted = 0;
  // The first answer of every connection is a warm-up (connection set-up,
  // the server's first look at the peer); the clock starts after them all.
  std::size_t warming = pool.size();
  Clock::time_point start{}, stop{};
  bool measuring = false;
  for (auto& c : pool) {
    c.sentAt = Clock::now();
    c.waiting = SendAll(c.fd, request);
    if (!c.waiting) ++lost;
  }
  std::size_t outstanding = pool.size() - lost;
  const auto giveUp = Clock::now() + std::chrono::duration<double>(seconds + 30);

  epoll_event events[256];
  while (outstanding > 0 && Clock::now() < giveUp) {
    const int count = ::epoll_wait(epollFd, events, 256, 100);
    const Clock::time_point now = Clock::now();
    for (int e = 0; e < count; ++e) {
      Connection& c = pool[events[e].data.u64];
      if (!c.waiting) continue;
      const ssize_t got = ::recv(c.fd, buffer.data(), buffer.size(), 0);
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (got <= 0 || c.received + static_cast<std::size_t>(got) > expected.size() ||
          std::memcmp(buffer.data(), expected.data() + c.received, static_cast<std::size_t>(got)) != 0) {
        // A closed connection, an over-long or a wrong answer: counted, and
        // that connection leaves the run.
        got <= 0 ? ++lost : ++wrong;
        c.waiting = false;
        --outstanding;
        ::epoll_ctl(epollFd, EPOLL_CTL_DEL, c.fd, nullptr);
        if (warming > 0) --warming;
        continue;
      }
      c.received += static_cast<std::size_t>(got);
      if (c.received < expected.size()) continue;
      c.received = 0;
      if (measuring) {
        ++counted;
        latenciesNs.push_back(static_cast<std::uint32_t>(std::min<std::int64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(now - c.sentAt).count(), UINT32_MAX)));
      } else if (warming > 0 && --warming == 0) {
        measuring = true;
        start = now;
        stop = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
      }
      if (measuring && now >= stop) {
        c.waiting = false;
        --outstanding;
        continue;
      }
      c.sentAt = now;
      if (!SendAll(c.fd, request)) {
        ++lost;
        c.waiting = false;
        --outstanding;
      }
    }
  }
  const Clock::time_point end = Clock::now();
  if (outstanding > 0) lost += outstanding;  // never answered
  for (auto& c : pool) ::close(c.fd);

  const double elapsed = measuring ? std::chrono::duration<double>(std::min(end, stop) - start).count() : 0;
  const double perSecond = elapsed > 0 ? static_cast<double>(counted) / elapsed : 0;
  auto percentile = [&](double p) -> double {
    if (latenciesNs.empty()) return 0;
    const std::size_t k =
        std::min(latenciesNs.size() - 1, static_cast<std::size_t>(p * static_cast<double>(latenciesNs.size())));
    std::nth_element(latenciesNs.begin(), latenciesNs.begin() + static_cast<std::ptrdiff_t>(k), latenciesNs.end());
    return latenciesNs[k] / 1000.0;
  };
  const double p50 = percentile(0.50);
  const double p99 = percentile(0.99);
  std::printf(
      "%-12s connections=%d seconds=%.1f requests=%llu requests_per_second=%.0f p50_us=%.1f p99_us=%.1f "
      "wrong=%llu lost=%llu\n",
      label.c_str(), connections, elapsed, static_cast<unsigned long long>(counted), perSecond, p50, p99,
      static_cast<unsigned long long>(wrong), static_cast<unsigned long long>(lost));
  return wrong == 0 && lost == 0 && counted > 0 ? 0 : 1;
}
