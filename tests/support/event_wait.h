#pragma once
// Test helper shared by the suites that wait on Qt's event loop: a server on
// the test's own thread answers only while the loop turns.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <functional>

namespace orbal::testing {

constexpr int kWaitMs = 10000;

// Runs the event loop until `done` holds or `ms` have passed. The loop
// sleeps between events, so a wait costs no more than the event it awaits;
// a short tick wakes it for what it does not watch (a plain socket, a file,
// another process).
inline bool WaitFor(const std::function<bool()>& done, int ms = kWaitMs) {
  const QDeadlineTimer deadline(ms);
  QTimer tick;
  tick.start(5);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// Lets the event loop run for `ms`, for what must not happen in that time.
inline void RunEventLoopFor(int ms) { WaitFor([] { return false; }, ms); }

}  // namespace orbal::testing
