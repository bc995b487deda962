#include "platform/non_dumpable.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/platform/memory_reader.h"

namespace {

// A real child process, with and without the call; the unprotected child
// shows that a reader of the same user would succeed on this machine.
TEST(NonDumpableTest, AnotherProcessOfTheSameUserCannotReadItsMemory) {
  orbal::test::DropTracingPrivilege();
  for (const bool protect : {false, true}) {
    SCOPED_TRACE(protect ? "protected" : "unprotected");
    int ready[2], hold[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(hold), 0);
    const pid_t target = fork();
    ASSERT_GE(target, 0);
    if (target == 0) {
      close(hold[1]);
      if (protect) orbal::MakeProcessNonDumpable();
      char c = 'r';
      (void)!write(ready[1], &c, 1);
      (void)!read(hold[0], &c, 1);  // until the parent closes its end
      _exit(0);
    }
    close(ready[1]);
    close(hold[0]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    const bool readable = orbal::test::AnotherProcessReadsMemoryOf(target);
    close(hold[1]);
    close(ready[0]);
    int status = 0;
    waitpid(target, &status, 0);
    EXPECT_EQ(readable, !protect);
  }
}

}  // namespace
