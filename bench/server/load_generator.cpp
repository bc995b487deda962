// Load generator for request/answer servers on loopback: keeps N connections
// busy, each sending its request and waiting for the whole answer before the
// next, for a bounded time; checks every answer byte for byte; prints
// requests per second and latency percentiles. One thread, epoll.
//
//   load_generator --port P --request FILE --expect FILE
//                  [--connections N] [--seconds S] [--label TEXT]
//   load_generator --free-port      prints a port nobody listens on
//
// Exit status 0 when every answer matched, 1 otherwise, 2 on usage errors.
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

}  // namespace

int main(int argc, char** argv) {
  int port = 0, connections = 50;
  double seconds = 5;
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
  if (port <= 0 || !requestPath || !expectPath || connections <= 0 || seconds <= 0 || seconds > 600) {
    std::fprintf(stderr,
                 "usage: load_generator --port P --request FILE --expect FILE [--connections N] "
                 "[--seconds S] [--label TEXT]\n");
    return 2;
  }
  const std::string request = ReadFile(requestPath);
  const std::string expected = ReadFile(expectPath);
  if (request.empty() || expected.empty()) {
    std::fprintf(stderr, "load_generator: empty request or answer\n");
    return 2;
  }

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
