/*
 * Holds each connection's events until its host name is known, then shows them in order. Open
 * makes the entry, Report shows or holds an event, and HostKnown sets the name and releases what
 * was held. Showing a disconnection removes the entry.
 */
#include "server/connection_log.h"

#include <algorithm>

namespace orbal {

void ConnectionLog::Open(std::uint64_t serial, std::string address) { entries_[serial].address = std::move(address); }

void ConnectionLog::HostKnown(std::uint64_t serial, std::string host) {
  const auto it = entries_.find(serial);
  // Ignores an unknown serial and a second answer.
  if (it == entries_.end() || it->second.hostKnown) return;
  Entry& entry = it->second;
  entry.host = std::move(host);
  entry.hostKnown = true;
  bool ended = false;
  for (const Event event : entry.held) {
    show_(entry.address, entry.host, event);
    ended = event == Event::Disconnected;
  }
  entry.held.clear();
  // The entry goes only when the last event shown was the disconnection.
  if (ended) entries_.erase(it);
}

void ConnectionLog::Report(std::uint64_t serial, Event event) {
  const auto it = entries_.find(serial);
  // Ignores a serial never opened or already ended.
  if (it == entries_.end()) return;
  if (!it->second.hostKnown) {
    it->second.held.push_back(event);
    return;
  }
  show_(it->second.address, it->second.host, event);
  if (event == Event::Disconnected) entries_.erase(it);
}

void ConnectionLog::FlushAll() {
  std::vector<std::uint64_t> waiting;
  for (const auto& [serial, entry] : entries_)
    if (!entry.hostKnown) waiting.push_back(serial);
  // Serials number connections as they came: keep that order between them.
  std::sort(waiting.begin(), waiting.end());
  // An empty name releases the held lines with the host left blank.
  for (const std::uint64_t serial : waiting) HostKnown(serial, {});
  entries_.clear();
}

}  // namespace orbal
