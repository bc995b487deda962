#include "platform/non_dumpable.h"

#include <gtest/gtest.h>

#include "tests/support/memory_reader.h"

namespace {

// A real child process, with and without the call; the unprotected child
// shows that a reader of the same user would succeed on this machine.
TEST(NonDumpableTest, AnotherProcessOfTheSameUserCannotReadItsMemory) {
  orbal::test::DropTracingPrivilege();
  for (const bool protect : {false, true}) {
    SCOPED_TRACE(protect ? "protected" : "unprotected");
    const orbal::test::HeldChild target([protect] {
      if (protect) orbal::MakeProcessNonDumpable();
    });
    ASSERT_GT(target.pid(), 0);
    EXPECT_EQ(orbal::test::AnotherProcessReadsMemoryOf(target.pid()), !protect);
  }
}

}  // namespace
