#pragma once
// Signals turned into a call on the thread that runs the event loop, so that
// a program ends through its own orderly shut-down (the server stopped, then
// the key wiped) rather than wherever the signal found it. By default the
// stop signals SIGINT, SIGTERM and SIGHUP; a daemon adds those it answers
// otherwise (a reload, a counters line). One instance at a time; the former
// handlers come back at its end.
#include <csignal>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace orbal {

class StopSignals {
 public:
  // `handle` is called once per signal received, in the order they came,
  // from the event loop.
  explicit StopSignals(std::function<void(int signal)> handle,
                       std::initializer_list<int> handled = {SIGINT, SIGTERM, SIGHUP});
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // False when the pipe could not be made: the signals keep their handlers.
  bool Installed() const { return notifier_ != nullptr; }

 private:
  std::function<void(int)> handle_;
  std::vector<int> signals_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace orbal
