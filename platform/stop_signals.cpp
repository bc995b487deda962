/*
 * Turns signals into calls on the event loop through a pipe: the handler writes each signal's
 * number as one byte to the non-blocking pipe, and a QSocketNotifier on its read end drains it and
 * calls handle_ once per byte. The pipe and the former handlers are shared by the whole file, so a
 * second instance made while one lives installs nothing, reports Installed() false and restores
 * nothing at its end.
 */
#include "platform/stop_signals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace orbal {
namespace {

int signalPipe[2] = {-1, -1};
struct sigaction previous[NSIG];

// Only a write(2) of the signal's number: nothing else is safe in a handler.
void OnSignal(int signal) {
  // write may change errno under the code the signal interrupted, so it is put back.
  const int saved = errno;
  const char number = static_cast<char>(signal);
  [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &number, 1);
  errno = saved;
}

}  // namespace

StopSignals::StopSignals(std::function<void(int signal)> handle, std::initializer_list<int> handled)
    : handle_(std::move(handle)), signals_(handled) {
  if (signalPipe[0] >= 0 || ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
    char numbers[16];
    ssize_t got;
    // The read end is non-blocking: the loop stops at the first read that gives nothing, once
    // every waiting byte is handled.
    while ((got = ::read(signalPipe[0], numbers, sizeof numbers)) > 0)
      for (ssize_t i = 0; i < got; ++i) handle_(numbers[i]);
  });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // The event loop wants its interrupted calls restarted.
  action.sa_flags = SA_RESTART;
  for (const int signal : signals_) ::sigaction(signal, &action, &previous[signal]);
}

StopSignals::~StopSignals() {
  if (!notifier_) return;
  for (const int signal : signals_) ::sigaction(signal, &previous[signal], nullptr);
  notifier_.reset();
  ::close(signalPipe[0]);
  ::close(signalPipe[1]);
  // Back at -1, the pipe is free to be made anew by the next instance.
  signalPipe[0] = signalPipe[1] = -1;
}

}  // namespace orbal
