// The key check value through the real library and the demo key image that
// the build places on drive A: beside the test program.
#include "engine/key_check_value.h"

#include <gtest/gtest.h>

#include "engine/key_operations.h"

namespace orbal {
namespace {

// Computed from the demo authority's link_key by
// tests/engine/key_check_value_reference.py, which shares no code with the
// library or the engine.
constexpr const char* kDemoCheckValue = "7PDYRYZZS6W3XG15C";

TEST(KeyCheckValue, IsTheDemoKeysIndependentValueWhileTheKeyIsLoadedOnly) {
  EXPECT_EQ(KeyCheckValue(), "") << "no key loaded yet";
  ASSERT_EQ(LoadKey(), 0) << "the demo key image did not load";
  EXPECT_EQ(KeyCheckValue(), kDemoCheckValue);
  // Asking again changes nothing: the value takes no state of its own.
  EXPECT_EQ(KeyCheckValue(), kDemoCheckValue);
  WipeKey();
  EXPECT_EQ(KeyCheckValue(), "");
  ASSERT_EQ(LoadKey(), 0);
  EXPECT_EQ(KeyCheckValue(), kDemoCheckValue);
  WipeKey();
}

}  // namespace
}  // namespace orbal
