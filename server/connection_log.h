#pragma once
// The log lines of each connection wait here until its host name is known,
// so that a slow reverse lookup holds back only that connection's lines,
// never its requests nor other connections' lines. A connection's events
// keep their order.
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace orbal {

class ConnectionLog {
 public:
  // Unanswered: a request got no answer because the library refused its
  // linkage number; the connection is closed next.
  enum class Event { Attempt, Accepted, Refused, Unanswered, Disconnected };
  // Called once per event, in order, as soon as the host is known (empty
  // when there is none or when it never came).
  using Show = std::function<void(const std::string& address, const std::string& host, Event event)>;

  explicit ConnectionLog(Show show) : show_(std::move(show)) {}

  // A new connection whose host name is being looked up.
  void Open(std::uint64_t serial, std::string address);
  // The lookup's answer. A second answer, or one for a connection already
  // flushed, is ignored.
  void HostKnown(std::uint64_t serial, std::string host);
  void Report(std::uint64_t serial, Event event);
  // Shows every held line with the names still unknown left empty, oldest
  // connection first, then forgets every connection: the server is closing
  // them without a line of their own.
  void FlushAll();

 private:
  struct Entry {
    std::string address;
    std::string host;
    bool hostKnown = false;
    std::vector<Event> held;
  };

  Show show_;
  std::unordered_map<std::uint64_t, Entry> entries_;
};

}  // namespace orbal
