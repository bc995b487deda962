#pragma once
// Test helper shared by several suites: whether another process of the
// same user can read a process's memory through /proc/PID/mem. The reader
// is a real child process. Root with the tracing capability may read any
// process, which is not the attack in question: a test first gives that
// capability up for itself and all it starts (programs it runs included),
// so that the target and the reader hold the same privileges and only the
// target's own setting decides.
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace orbal::test {

// Gives up the tracing capability for good, for this process and every
// process it starts. Nothing to give up for a user without it.
inline void DropTracingPrivilege() {
  prctl(PR_CAPBSET_DROP, CAP_SYS_PTRACE, 0, 0, 0);  // fails without privileges: nothing to drop
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct caps[2] = {};
  if (syscall(SYS_capget, &header, caps) != 0) return;
  const unsigned bit = 1u << (CAP_SYS_PTRACE % 32);
  __user_cap_data_struct& word = caps[CAP_SYS_PTRACE / 32];
  word.effective &= ~bit;
  word.permitted &= ~bit;
  word.inheritable &= ~bit;
  syscall(SYS_capset, &header, caps);
}

// True when the reader got at least one byte from the first readable
// mapping of `pid`; the reader finds that mapping itself, through
// /proc/PID/maps, which the same rule guards.
inline bool AnotherProcessReadsMemoryOf(pid_t pid) {
  const pid_t reader = fork();
  if (reader < 0) return false;
  if (reader == 0) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    std::uintptr_t start = 0;
    while (std::getline(maps, line)) {
      std::istringstream fields(line);
      std::string range, permissions;
      fields >> range >> permissions;
      if (permissions.size() == 4 && permissions[0] == 'r') {
        start = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
        break;
      }
    }
    const int fd = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY);
    if (fd < 0 || start == 0) _exit(1);
    char byte;
    _exit(pread(fd, &byte, 1, static_cast<off_t>(start)) == 1 ? 0 : 1);
  }
  int status = 0;
  waitpid(reader, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A child process of this one that runs `setUp`, then waits until the
// object goes away; the reader's target.
class HeldChild {
 public:
  template <typename SetUp>
  explicit HeldChild(SetUp setUp) {
    int ready[2], hold[2];
    if (pipe(ready) != 0 || pipe(hold) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(hold[1]);
      setUp();
      char c = 'r';
      (void)!write(ready[1], &c, 1);
      (void)!read(hold[0], &c, 1);  // until the parent closes its end
      _exit(0);
    }
    close(ready[1]);
    close(hold[0]);
    char c;
    if (pid_ > 0 && read(ready[0], &c, 1) != 1) pid_ = -1;
    close(ready[0]);
    release_ = hold[1];
  }
  ~HeldChild() {
    close(release_);
    int status = 0;
    if (pid_ > 0) waitpid(pid_, &status, 0);
  }
  HeldChild(const HeldChild&) = delete;
  HeldChild& operator=(const HeldChild&) = delete;

  // -1 when the child could not be started or did not get ready.
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
};

}  // namespace orbal::test
