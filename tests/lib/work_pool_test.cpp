/*
 * These tests check a pool of 16-bit words handed out from a moving top. PoolTake advances the
 * top, or returns null and leaves it unchanged when the request would pass kWorkPoolWords.
 * PoolGive lowers the top and zeroes the words it releases. Every test hands back all it took, so
 * the next test starts with the top at 0.
 */
#include "lib/src/work_pool.h"

#include <gtest/gtest.h>

namespace brume {
namespace {

TEST(WorkPool, TakeAndGiveMoveTheTopAndZeroWhatComesBack) {
  std::uint16_t* a = PoolTake(3);
  ASSERT_NE(a, nullptr);
  std::uint16_t* b = PoolTake(2);
  ASSERT_EQ(b, a + 3);
  EXPECT_EQ(PoolTop(), 5u);
  // Words 0 to 4 are dirtied so the checks below can show that only the released words, 3 and 4,
  // are zeroed, while word 2 keeps its value.
  for (int i = 0; i < 5; ++i) a[i] = 0xBEEF;
  PoolGive(2);
  EXPECT_EQ(PoolTop(), 3u);
  EXPECT_EQ(PoolWords()[3], 0);
  EXPECT_EQ(PoolWords()[4], 0);
  EXPECT_EQ(PoolWords()[2], 0xBEEF);
  PoolGive(3);
  EXPECT_EQ(PoolTop(), 0u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(PoolWords()[i], 0);
}

TEST(WorkPool, RequestPastTheEndFailsAndLeavesTheTop) {
  ASSERT_NE(PoolTake(kWorkPoolWords - 4), nullptr);
  EXPECT_EQ(PoolTake(5), nullptr);
  EXPECT_EQ(PoolTop(), kWorkPoolWords - 4);
  std::uint16_t* last = PoolTake(4);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(PoolTop(), kWorkPoolWords);
  EXPECT_EQ(PoolTake(1), nullptr);
  PoolGive(kWorkPoolWords);
  EXPECT_EQ(PoolTop(), 0u);
}

TEST(WorkPool, LeaseGivesBackOnlyWhatItTook) {
  {
    PoolLease outer(10);
    ASSERT_TRUE(outer.ok());
    outer.get()[9] = 7;
    {
      // A lease whose take fails must give nothing back, or the outer lease's 10 words would be
      // lost.
      PoolLease tooBig(kWorkPoolWords);
      EXPECT_FALSE(tooBig.ok());
    }
    EXPECT_EQ(PoolTop(), 10u);
  }
  EXPECT_EQ(PoolTop(), 0u);
  EXPECT_EQ(PoolWords()[9], 0);
}

}  // namespace
}  // namespace brume
