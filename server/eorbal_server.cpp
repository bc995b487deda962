#include "server/eorbal_server.h"

#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>

#include <algorithm>
#include <limits>

#include "base/windows1252.h"
#include "engine/anonym.h"
#include "platform/descriptor_limit.h"
#include "platform/fmx_utils.h"
#include "server/host_name_lookup.h"
#include "server/log_timestamp.h"
#include "server/server_view.h"

namespace orbal {

namespace {

// Connections the system completes and queues while the thread is busy (a
// batch conversion holds it): a burst of clients must find room, so ask for
// as much as there is. The system cuts the figure to its own maximum.
constexpr int kPendingQueue = std::numeric_limits<int>::max();
// Far more than any usable request (85 bytes). A longer burst is read as
// far as it had arrived; the buffer then grows once and stays.
constexpr std::size_t kInitialReadBuffer = 64 * 1024;
// Events taken from the epoll set per round, and rounds per Qt notification
// at most: other work on the event loop (the window, timers) gets its turn
// in between.
constexpr int kEventsPerRound = 128;
constexpr int kRoundsPerNotification = 4;
constexpr int kAcceptRetryMs = 100;

constexpr std::string_view kActivatedLine = ": e-ORBAL à l'écoute"_w1252;
constexpr std::string_view kDeactivatedLine = ": arrêt de e-ORBAL et des connexions en cours"_w1252;
constexpr std::string_view kAttemptLine = ": demande de connexion de ["_w1252;
constexpr std::string_view kConnectionOf = ": connexion de ["_w1252;
constexpr std::string_view kAcceptedEnd = ") acceptée"_w1252;
constexpr std::string_view kRefusedEnd = ") refusée"_w1252;
constexpr std::string_view kDisconnectionLine = ": déconnexion de ["_w1252;
constexpr std::string_view kUnansweredLine = ": requête de ["_w1252;
constexpr std::string_view kUnansweredEnd =
    ") sans réponse : la bibliothèque de chaînage a refusé le numéro anonyme (clé non chargée)"_w1252;
constexpr std::string_view kModeActive = "Mode serveur activé"_w1252;
constexpr std::string_view kModeStopped = "Mode serveur désactivé"_w1252;
constexpr std::string_view kConnectionsSuffix = " connexion(s) active(s)"_w1252;
constexpr std::string_view kListeningOnPort = " à l'écoute sur le port "_w1252;
constexpr std::string_view kOutOfDescriptors =
    ": plus aucun descripteur de fichier libre, les nouvelles connexions attendent qu'une connexion se ferme"_w1252;
constexpr std::string_view kAddressAtLimit = ": limite de connexions simultanées atteinte pour ["_w1252;
constexpr std::string_view kAddressAtLimitEnd = "], les suivantes sont refusées"_w1252;
constexpr std::string_view kIconActive = "ONORBAL";
constexpr std::string_view kIconStopped = "OFFORBAL";

// The address list holds texts as typed in the parameter file: "equal" is
// equal text, letter case aside, so 192.168.001.010 never matches
// 192.168.1.10.
bool IsAuthorised(const std::vector<std::string>& list, std::string_view address) {
  return std::any_of(list.begin(), list.end(), [&](const std::string& entry) {
    return entry.size() == address.size() && strncasecmp(entry.data(), address.data(), entry.size()) == 0;
  });
}

}  // namespace

struct EOrbalServer::Connection {
  int fd = -1;
  std::uint64_t serial = 0;
  std::string address;
  // Answers the socket has not taken yet, oldest first, from outboxStart on.
  std::string outbox;
  std::size_t outboxStart = 0;
  bool watchingWritable = false;
  // Counted among its address's connections (accepted).
  bool counted = false;
  // The client closed its side while answers were still waiting.
  bool peerDone = false;
};

EOrbalServer::EOrbalServer(ServerView& view, QObject* parent) : EOrbalServer(view, Options{}, parent) {}

EOrbalServer::EOrbalServer(ServerView& view, Options options, QObject* parent)
    : QObject(parent),
      view_(view),
      timestamp_(std::move(options.timestamp)),
      lookup_(std::move(options.lookup)),
      hostLookupWait_(options.hostLookupWait),
      maxConnectionsPerAddress_(options.maxConnectionsPerAddress),
      log_([this](const std::string& address, const std::string& host, ConnectionLog::Event event) {
        ShowConnectionEvent(address, host, event);
      }) {
  if (!timestamp_) timestamp_ = &LogTimestamp;
  if (!lookup_) lookup_ = &LookUpHostName;
  RaiseDescriptorLimit();
  if (maxConnectionsPerAddress_ == 0) {
    maxConnectionsPerAddress_ = kMaxConnectionsPerAddress;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur / 2 < maxConnectionsPerAddress_)
      maxConnectionsPerAddress_ = static_cast<std::size_t>(limit.rlim_cur / 2);
  }
  readBuffer_.resize(kInitialReadBuffer);
  epollFd_ = epoll_create1(EPOLL_CLOEXEC);
  if (epollFd_ >= 0) {
    notifier_ = new QSocketNotifier(epollFd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &EOrbalServer::OnSocketsReady);
  }
}

EOrbalServer::~EOrbalServer() {
  for (auto& [fd, connection] : connections_) ::close(fd);
  if (listenFd_ >= 0) ::close(listenFd_);
  delete notifier_;
  if (epollFd_ >= 0) ::close(epollFd_);
}

std::string_view EOrbalServer::ActivationFailureText() {
  return "Problème avec la socket: e-ORBAL ne peut être activé !"_w1252;
}

bool EOrbalServer::Start(const ServerSettings& settings) {
  if (IsListening()) Stop();
  const int fd = OpenListeningSocket(settings.port, &port_);
  if (fd < 0) return false;
  listenFd_ = fd;
  SvrSockORBALListen();
  view_.SetTrayIcon(kIconActive);
  AddLogLine(kActivatedLine);
  view_.SetModePanel(kModeActive);
  activeConnections_ = 0;
  ShowConnectionCount();
  authorisedAddresses_ = settings.authorisedAddresses;
  return true;
}

bool EOrbalServer::Reload(const ServerSettings& settings) {
  if (!IsListening()) return false;
  // 0 asks for the system's choice, which the server already has.
  if (settings.port != port_ && settings.port != 0) {
    int bound = 0;
    const int fd = OpenListeningSocket(settings.port, &bound);
    if (fd < 0) return false;
    // Connections the old socket had queued but not handed over yet go with
    // it: their clients see a reset and connect again, to the new port.
    ::close(listenFd_);
    listenFd_ = fd;
    port_ = bound;
    SvrSockORBALListen();
  }
  authorisedAddresses_ = settings.authorisedAddresses;
  return true;
}

int EOrbalServer::OpenListeningSocket(int port, int* boundPort) {
  // The socket layer would quietly keep the low 16 bits of a larger value
  // and listen on a port nobody configured.
  if (port < 0 || port > 65535) {
    startError_ = EINVAL;
    return -1;
  }
  if (epollFd_ < 0) {
    startError_ = EBADF;
    return -1;
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    startError_ = errno;
    return -1;
  }
  // A restart right after a stop must not wait for the old connections'
  // TIME_WAIT; a port another program listens on is still refused.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  socklen_t length = sizeof address;
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.ptr = nullptr;  // the listening socket; connections carry their own pointer
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, kPendingQueue) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &event) != 0) {
    startError_ = errno;
    ::close(fd);
    return -1;
  }
  *boundPort = ntohs(address.sin_port);
  return fd;
}

void EOrbalServer::Stop() {
  // Lines held for a host name belong before the stop line; the stop cuts
  // their wait short and leaves the unknown names empty.
  log_.FlushAll();
  view_.SetConnectionsPanel({});
  view_.SetTrayIcon(kIconStopped);
  AddLogLine(kDeactivatedLine);
  view_.SetModePanel(kModeStopped);
  // Closed with the server socket: no disconnection line, the counter stays.
  ++generation_;
  for (auto& [fd, connection] : connections_) ::close(fd);
  connections_.clear();
  pendingReplyBytes_ = 0;
  perAddress_.clear();
  atLimitLogged_.clear();
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    listenFd_ = -1;
  }
  view_.SetTrayTip(kApplicationTitle);
}

void EOrbalServer::SvrSockORBALListen() {
  std::string tip(kApplicationTitle);
  tip += kListeningOnPort;
  tip += std::to_string(port_);
  view_.SetTrayTip(tip);
}

void EOrbalServer::OnSocketsReady() {
  epoll_event events[kEventsPerRound];
  const std::uint64_t generation = generation_;
  for (int round = 0; round < kRoundsPerNotification; ++round) {
    const int count = ::epoll_wait(epollFd_, events, kEventsPerRound, 0);
    if (count <= 0) return;
    for (int i = 0; i < count; ++i) {
      auto* connection = static_cast<Connection*>(events[i].data.ptr);
      const std::uint32_t ready = events[i].events;
      if (connection == nullptr) {
        AcceptPending();
      } else {
        // Waiting answers go first, so that a client that reads while it
        // keeps sending is never cut off for answers it would have taken.
        const bool broken = (ready & (EPOLLHUP | EPOLLERR)) != 0;
        bool open = true;
        if ((ready & EPOLLOUT) || (connection->peerDone && broken)) open = OnWritable(*connection);
        // A view that stopped the server from inside a handler took every
        // connection of this batch with it.
        if (generation != generation_) return;
        if (open && !connection->peerDone && (ready & (EPOLLIN | EPOLLHUP | EPOLLERR)))
          SvrSockORBALClientRead(*connection);
      }
      if (generation != generation_) return;
    }
    // Clients answered in this round have often sent their next request
    // already: looking again at once spares a pass through the event loop.
  }
}

void EOrbalServer::AcceptPending() {
  for (int accepted = 0; accepted < kEventsPerRound && listenFd_ >= 0; ++accepted) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      // A peer that gave up before being accepted leaves room for the next.
      if (errno == ECONNABORTED || errno == EINTR) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        if ((errno == EMFILE || errno == ENFILE) && !outOfDescriptorsLogged_) {
          outOfDescriptorsLogged_ = true;
          AddLogLine(kOutOfDescriptors);
        }
        PauseAccepting();
      }
      return;
    }
    outOfDescriptorsLogged_ = false;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    auto connection = std::make_unique<Connection>();
    connection->fd = fd;
    connection->serial = nextSerial_++;
    connection->address = text;
    Connection& c = *connection;
    connections_.emplace(fd, std::move(connection));
    SvrSockORBALClientConnect(c);
    SvrSockORBALAccept(c);
  }
}

void EOrbalServer::PauseAccepting() {
  // Out of descriptors: the waiting connection stays queued and the
  // listening socket stays readable, so watching it would spin the thread.
  // Look again a little later, when connections may have ended.
  if (::epoll_ctl(epollFd_, EPOLL_CTL_DEL, listenFd_, nullptr) != 0) return;
  const int paused = listenFd_;
  QTimer::singleShot(kAcceptRetryMs, this, [this, paused] {
    if (listenFd_ != paused) return;  // stopped meanwhile
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.ptr = nullptr;
    ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, listenFd_, &event);
  });
}

void EOrbalServer::SvrSockORBALClientConnect(Connection& connection) {
  StartHostLookup(connection.serial, connection.address);
  log_.Report(connection.serial, ConnectionLog::Event::Attempt);
}

bool EOrbalServer::SvrSockORBALAccept(Connection& connection) {
  const bool authorised = IsAuthorised(authorisedAddresses_, connection.address);
  std::size_t& held = perAddress_[connection.address];
  if (!authorised || held >= maxConnectionsPerAddress_) {
    ++connectionsRefused_;
    if (authorised && !atLimitLogged_[connection.address]) {
      atLimitLogged_[connection.address] = true;
      std::string line(kAddressAtLimit);
      line += connection.address;
      line += kAddressAtLimitEnd;
      AddLogLine(line);
    }
    if (held == 0) perAddress_.erase(connection.address);
    log_.Report(connection.serial, ConnectionLog::Event::Refused);
    SvrSockORBALClientDisconnect(connection);
    return false;
  }
  ++held;
  connection.counted = true;
  // Answers are small and each is awaited by its client: send them now.
  const int on = 1;
  ::setsockopt(connection.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.ptr = &connection;
  if (::epoll_ctl(epollFd_, EPOLL_CTL_ADD, connection.fd, &event) != 0) {
    log_.Report(connection.serial, ConnectionLog::Event::Accepted);
    SvrSockORBALClientDisconnect(connection);
    return false;
  }
  ++connectionsAccepted_;
  log_.Report(connection.serial, ConnectionLog::Event::Accepted);
  return true;
}

void EOrbalServer::SvrSockORBALClientRead(Connection& connection) {
  // Whatever has arrived is one request. It nearly always fits the buffer
  // at the first read; when the buffer comes back full, the socket is asked
  // how many more bytes were waiting and exactly those are read too. That
  // is bounded by the socket's receive buffer, so a client that never stops
  // sending cannot make one request grow without end.
  std::size_t size = 0;
  for (int reads = 0; reads < 2; ++reads) {
    const ssize_t got = ::recv(connection.fd, readBuffer_.data() + size, readBuffer_.size() - size, 0);
    if (got > 0) {
      size += static_cast<std::size_t>(got);
      if (size < readBuffer_.size()) break;
      int waiting = 0;
      if (reads > 0 || ::ioctl(connection.fd, FIONREAD, &waiting) != 0 || waiting <= 0) break;
      readBuffer_.resize(size + static_cast<std::size_t>(waiting));
      continue;
    }
    if (got < 0 && errno == EINTR) {
      --reads;
      continue;
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // End of stream, or the connection broke: a request read before it is
    // still answered, as far as the socket takes it.
    if (size > 0 && !Answer(connection, {readBuffer_.data(), size})) return;
    if (got == 0 && connection.outbox.size() > connection.outboxStart) {
      // The client has only stopped sending: its answers still go out, and
      // the connection ends once they have.
      connection.peerDone = true;
      epoll_event event{};
      event.events = EPOLLOUT;
      event.data.ptr = &connection;
      if (::epoll_ctl(epollFd_, EPOLL_CTL_MOD, connection.fd, &event) == 0) return;
    }
    SvrSockORBALClientDisconnect(connection);
    return;
  }
  // Woken without a byte waiting: nothing was asked, so nothing is answered.
  if (size == 0) return;
  (void)Answer(connection, {readBuffer_.data(), size});
}

bool EOrbalServer::Answer(Connection& connection, std::string_view request) {
  const ResultLine answer = ProcessRequest(request);
  if (LinkageNumberRefused(answer)) {
    // A line with '?' for a linkage number would pass for a result: the
    // client gets none, and the log says why.
    log_.Report(connection.serial, ConnectionLog::Event::Unanswered);
    SvrSockORBALClientDisconnect(connection);
    return false;
  }
  ++requestsAnswered_;
  return Send(connection, answer.withNul());
}

bool EOrbalServer::Send(Connection& connection, std::string_view bytes) {
  if (connection.outbox.size() == connection.outboxStart) {
    const ssize_t sent = ::send(connection.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent == static_cast<ssize_t>(bytes.size())) return true;
    // A broken connection is seen, and logged, by its next read.
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return true;
    if (sent > 0) bytes.remove_prefix(static_cast<std::size_t>(sent));
    connection.outbox.clear();
    connection.outboxStart = 0;
  }
  // The rest waits for the socket, behind what is already waiting, so that
  // answers arrive whole and in order.
  connection.outbox.append(bytes);
  pendingReplyBytes_ += bytes.size();
  if (connection.outbox.size() - connection.outboxStart > kMaxPendingReply) {
    SvrSockORBALClientDisconnect(connection);
    return false;
  }
  WatchWritable(connection, true);
  return true;
}

bool EOrbalServer::OnWritable(Connection& connection) {
  const std::size_t waiting = connection.outbox.size() - connection.outboxStart;
  ssize_t sent = 0;
  if (waiting > 0) {
    sent = ::send(connection.fd, connection.outbox.data() + connection.outboxStart, waiting, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return true;
      SvrSockORBALClientDisconnect(connection);
      return false;
    }
  }
  connection.outboxStart += static_cast<std::size_t>(sent);
  pendingReplyBytes_ -= static_cast<std::size_t>(sent);
  if (connection.outboxStart == connection.outbox.size()) {
    connection.outbox.clear();
    connection.outboxStart = 0;
    if (connection.peerDone) {
      SvrSockORBALClientDisconnect(connection);
      return false;
    }
    WatchWritable(connection, false);
  } else if (connection.outboxStart > connection.outbox.size() / 2) {
    connection.outbox.erase(0, connection.outboxStart);
    connection.outboxStart = 0;
  }
  return true;
}

void EOrbalServer::WatchWritable(Connection& connection, bool writable) {
  if (connection.watchingWritable == writable) return;
  epoll_event event{};
  event.events = writable ? (EPOLLIN | EPOLLOUT) : EPOLLIN;
  event.data.ptr = &connection;
  if (::epoll_ctl(epollFd_, EPOLL_CTL_MOD, connection.fd, &event) == 0) connection.watchingWritable = writable;
}

void EOrbalServer::SvrSockORBALClientDisconnect(Connection& connection) {
  const std::uint64_t serial = connection.serial;
  Close(connection);
  log_.Report(serial, ConnectionLog::Event::Disconnected);
}

void EOrbalServer::Close(Connection& connection) {
  pendingReplyBytes_ -= connection.outbox.size() - connection.outboxStart;
  if (connection.counted) {
    const auto held = perAddress_.find(connection.address);
    if (held != perAddress_.end() && --held->second < maxConnectionsPerAddress_) atLimitLogged_.erase(held->first);
    if (held != perAddress_.end() && held->second == 0) perAddress_.erase(held);
  }
  const int fd = connection.fd;
  ::close(fd);  // also leaves the epoll set
  connections_.erase(fd);
}

void EOrbalServer::StartHostLookup(std::uint64_t serial, const std::string& address) {
  log_.Open(serial, address);
  lookup_(address, this, [this, serial](std::string host) { log_.HostKnown(serial, std::move(host)); });
  // A name server that does not answer holds this connection's lines for a
  // bounded time only; its requests are served meanwhile.
  QTimer::singleShot(hostLookupWait_, this, [this, serial] { log_.HostKnown(serial, {}); });
}

void EOrbalServer::ShowConnectionEvent(const std::string& address, const std::string& host,
                                       ConnectionLog::Event event) {
  std::string_view head = kConnectionOf;
  std::string_view tail = ")";
  switch (event) {
    case ConnectionLog::Event::Attempt:
      head = kAttemptLine;
      break;
    case ConnectionLog::Event::Accepted:
      tail = kAcceptedEnd;
      break;
    case ConnectionLog::Event::Refused:
      tail = kRefusedEnd;
      break;
    case ConnectionLog::Event::Unanswered:
      head = kUnansweredLine;
      tail = kUnansweredEnd;
      break;
    case ConnectionLog::Event::Disconnected:
      head = kDisconnectionLine;
      break;
  }
  std::string text;
  text.reserve(head.size() + address.size() + host.size() + tail.size() + 2);
  text += head;
  text += address;
  text += "](";
  text += host;
  text += tail;
  AddLogLine(text);
  // The count moves with the line that tells of it, so that log and panel
  // always agree. A refused connection lowers it too, never below 0.
  if (event == ConnectionLog::Event::Accepted) {
    ++activeConnections_;
    ShowConnectionCount();
  } else if (event == ConnectionLog::Event::Disconnected) {
    if (activeConnections_ > 0) --activeConnections_;
    ShowConnectionCount();
  }
}

void EOrbalServer::ShowConnectionCount() {
  std::string text = std::to_string(activeConnections_);
  text += kConnectionsSuffix;
  view_.SetConnectionsPanel(text);
}

void EOrbalServer::AddLogLine(std::string_view text) {
  std::string line = timestamp_();
  line += text;
  view_.AddLogLine(line);
}

}  // namespace orbal
