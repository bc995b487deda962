// Reverse look-ups on threads of their own: answers come back on the
// context's thread, and never once the context is gone, even when the name
// server answers only afterwards.
#include "server/host_name_lookup.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "tests/support/event_wait.h"

namespace orbal {
namespace {

using testing::RunEventLoopFor;
using testing::WaitFor;

TEST(HostNameLookup, AnswersOnTheContextsThreadAndNeverAfterItIsGone) {
  // Shared with the look-up thread, which may outlive this test.
  struct Gate {
    std::mutex mutex;
    std::condition_variable released;
    bool open = false;
  };
  const auto gate = std::make_shared<Gate>();
  SetHostNameResolverForTesting([gate](const std::string& address) -> std::string {
    if (address == "10.0.0.1") return "named.test";
    // A name server that answers only once the test lets it.
    std::unique_lock<std::mutex> lock(gate->mutex);
    gate->released.wait(lock, [&] { return gate->open; });
    return "late.test";
  });

  QObject context;
  std::string name;
  std::thread::id answeredOn;
  LookUpHostName("10.0.0.1", &context, [&](std::string host) {
    name = std::move(host);
    answeredOn = std::this_thread::get_id();
  });
  ASSERT_TRUE(WaitFor([&] { return !name.empty(); }));
  EXPECT_EQ(name, "named.test");
  EXPECT_EQ(answeredOn, std::this_thread::get_id());

  auto gone = std::make_unique<QObject>();
  bool calledAfterward = false;
  LookUpHostName("10.0.0.2", gone.get(), [&](std::string) { calledAfterward = true; });
  gone.reset();
  {
    const std::lock_guard<std::mutex> lock(gate->mutex);
    gate->open = true;
  }
  gate->released.notify_all();
  RunEventLoopFor(300);
  EXPECT_FALSE(calledAfterward);
  SetHostNameResolverForTesting({});
}

}  // namespace
}  // namespace orbal
