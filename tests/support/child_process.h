#pragma once
// Test helper shared by several suites: a forked child killed with SIGKILL
// at a moment it chooses itself, as a crash or an impatient user would end
// a real process.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

namespace orbal::testing {

// Runs `body` in a child, handing it a descriptor on which it writes one
// byte once it is where it should die; runs `whileHeld` (when given) while
// the child waits there, then kills and reaps it. False when the child
// ended (or could not start) without writing that byte.
inline bool KillChildWhenReady(const std::function<void(int ready)>& body,
                               const std::function<void()>& whileHeld = {}) {
  int ready[2];
  if (::pipe(ready) != 0) return false;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    body(ready[1]);
    std::_Exit(1);
  }
  ::close(ready[1]);
  char byte = 0;
  const bool reached = child > 0 && ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  if (child < 0) return false;
  if (reached && whileHeld) whileHeld();
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  return reached;
}

// The id of a process that has ended.
inline pid_t DeadProcessId() {
  const pid_t child = ::fork();
  if (child == 0) std::_Exit(0);
  if (child > 0) ::waitpid(child, nullptr, 0);
  return child;
}

}  // namespace orbal::testing
