#pragma once
// SIGINT, SIGTERM and SIGHUP turned into a call on the thread that runs the
// event loop, so that a program ends through its own orderly shut-down (the
// server stopped, then the key wiped) rather than wherever the signal found
// it. One instance at a time; the former handlers come back at its end.
#include <functional>
#include <memory>

class QSocketNotifier;

namespace orbal {

class StopSignals {
 public:
  // `stop` is called once per signal received, from the event loop.
  explicit StopSignals(std::function<void(int signal)> stop);
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // False when the pipe could not be made: the signals keep their handlers.
  bool Installed() const { return notifier_ != nullptr; }

 private:
  std::function<void(int)> stop_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace orbal
