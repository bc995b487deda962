#pragma once
// The e-ORBAL server: answers linkage requests over TCP on the program's one
// event-loop thread. Sockets are raw non-blocking descriptors gathered in one
// epoll set, and the event loop watches that set through a single
// QSocketNotifier: one Qt notification then serves every connection that is
// ready, which is what lets one thread keep up with many busy clients.
// No lock; host names are looked up on threads that nothing waits for
// (host_name_lookup.h), whose answers come back on this thread.
#include <QObject>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "server/connection_log.h"
#include "server/server_parameters.h"

class QSocketNotifier;

namespace orbal {

class ServerView;

class EOrbalServer : public QObject {
  Q_OBJECT

 public:
  // Gives the log-line prefix: the current date and time in the program-wide
  // short date and long time formats, as Windows-1252 bytes.
  using Timestamp = std::function<std::string()>;

  // Unsent answers a connection may hold before it is closed: a client that
  // sends without reading must not make the server grow without bound.
  static constexpr std::size_t kMaxPendingReply = 1 << 20;

  // Connections one address may hold at once. Clients keep their
  // connections, and a load test opens a burst of a few thousand from one
  // machine, which must all be served; but one address that opened them
  // without end would take every descriptor and lock the other clients out.
  // So an address gets at most this many, and never more than half of the
  // descriptors the process may hold: another address always finds room.
  static constexpr std::size_t kMaxConnectionsPerAddress = 4096;

  // Starts a reverse lookup of a dotted address and, later, calls `done`
  // on the server's thread with the host name, empty when there is none.
  // It must not call `done` once `context` is destroyed.
  using HostLookup =
      std::function<void(const std::string& address, QObject* context, std::function<void(std::string host)> done)>;

  struct Options {
    // Empty: LogTimestamp().
    Timestamp timestamp;
    // Empty: LookUpHostName().
    HostLookup lookup;
    // How long a connection's log lines wait for its host name; a name that
    // comes later is ignored and the host part stays empty.
    std::chrono::milliseconds hostLookupWait{2000};
    // Connections one address may hold at once; the next are refused.
    // 0: kMaxConnectionsPerAddress, or half the descriptor limit if less.
    std::size_t maxConnectionsPerAddress = 0;
  };

  // The view must outlive the server.
  explicit EOrbalServer(ServerView& view, QObject* parent = nullptr);
  EOrbalServer(ServerView& view, Options options, QObject* parent = nullptr);
  ~EOrbalServer() override;

  EOrbalServer(const EOrbalServer&) = delete;
  EOrbalServer& operator=(const EOrbalServer&) = delete;

  // Listens on every local IPv4 address at settings.port (0: the system's
  // choice) and serves settings.authorisedAddresses until Stop. False when
  // the socket cannot listen (port in use, not allowed, outside 0..65535):
  // nothing was shown, and the server stays stopped. Starting a listening
  // server restarts it.
  [[nodiscard]] bool Start(const ServerSettings& settings);
  // Shows the stopped state and closes the socket with every connection,
  // without a disconnection line; lines still held for a host name are shown
  // first. Also shows the stopped state when the server was not listening.
  void Stop();

  // Rereads what Start took (port, authorised addresses) without closing a
  // connection: a new port gets a new listening socket before the old one
  // closes, and the connections open stay open whatever their address.
  // False, with the server as it was, when the new port cannot listen.
  [[nodiscard]] bool Reload(const ServerSettings& settings);

  // What the person is told when Start fails (Windows-1252).
  static std::string_view ActivationFailureText();
  // The system's error number of the last failed Start or Reload (EINVAL
  // for a port outside 0..65535).
  int StartError() const { return startError_; }

  bool IsListening() const { return listenFd_ >= 0; }
  // The port bound at the last activation (the system's choice when the
  // parameter file says 0).
  int ListeningPort() const { return port_; }
  std::int32_t ActiveConnections() const { return activeConnections_; }
  const std::vector<std::string>& AuthorisedAddresses() const { return authorisedAddresses_; }
  // Bytes of answers accepted but not yet taken by the sockets, over all
  // connections.
  std::size_t PendingReplyBytes() const { return pendingReplyBytes_; }
  // Requests read and answered since the server was created.
  std::uint64_t RequestsAnswered() const { return requestsAnswered_; }
  // Connections accepted and refused since the server was created, and the
  // ones open now (whether or not their log lines are out yet).
  std::uint64_t ConnectionsAccepted() const { return connectionsAccepted_; }
  std::uint64_t ConnectionsRefused() const { return connectionsRefused_; }
  std::size_t OpenConnections() const { return connections_.size(); }

 private:
  struct Connection;

  // A listening socket in the epoll set, or -1 with startError_ set.
  int OpenListeningSocket(int port, int* boundPort);

  void SvrSockORBALListen();
  void SvrSockORBALClientConnect(Connection& connection);
  bool SvrSockORBALAccept(Connection& connection);
  void SvrSockORBALClientDisconnect(Connection& connection);
  void SvrSockORBALClientRead(Connection& connection);

  void OnSocketsReady();
  void AcceptPending();
  void PauseAccepting();
  // False when the connection had to be closed.
  bool OnWritable(Connection& connection);
  // Answers one request, or closes the connection when the library refused
  // its linkage number. False when the connection had to be closed.
  [[nodiscard]] bool Answer(Connection& connection, std::string_view request);
  // False when the connection had to be closed.
  [[nodiscard]] bool Send(Connection& connection, std::string_view bytes);
  void WatchWritable(Connection& connection, bool writable);
  void Close(Connection& connection);

  void StartHostLookup(std::uint64_t serial, const std::string& address);
  void ShowConnectionEvent(const std::string& address, const std::string& host, ConnectionLog::Event event);
  void ShowConnectionCount();
  void AddLogLine(std::string_view text);

  ServerView& view_;
  Timestamp timestamp_;
  HostLookup lookup_;
  std::chrono::milliseconds hostLookupWait_;
  std::size_t maxConnectionsPerAddress_;

  int epollFd_ = -1;
  int listenFd_ = -1;
  int port_ = 0;
  QSocketNotifier* notifier_ = nullptr;
  // Bumped by every deactivation: a batch of socket events stops when the
  // connections it refers to are gone.
  std::uint64_t generation_ = 0;

  std::vector<std::string> authorisedAddresses_;
  std::int32_t activeConnections_ = 0;

  std::unordered_map<int, std::unique_ptr<Connection>> connections_;
  // Accepted connections held by each address.
  std::unordered_map<std::string, std::size_t> perAddress_;
  // Addresses told of in the log as at their limit, until they go below it.
  std::unordered_map<std::string, bool> atLimitLogged_;
  // Running out of descriptors is logged once, until an accept succeeds.
  bool outOfDescriptorsLogged_ = false;
  ConnectionLog log_;
  std::uint64_t nextSerial_ = 1;
  std::size_t pendingReplyBytes_ = 0;
  std::uint64_t requestsAnswered_ = 0;
  std::uint64_t connectionsAccepted_ = 0;
  std::uint64_t connectionsRefused_ = 0;
  int startError_ = 0;
  // Reused for every read so that a request costs no allocation.
  std::vector<char> readBuffer_;
};

}  // namespace orbal
