// Opens libbrume1.so from the program's folder and binds the entry by name,
// as a program of another maker does; nothing of the library is linked in
// but SHA-1 for the expected values.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "tests/lib/test_support.h"

namespace {

using Entry = char (*)(const char*, std::int32_t*, const char*, const char*, const char*, char*);

std::string LibraryPath() {
  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string path(exe, n > 0 ? static_cast<std::size_t>(n) : 0);
  return path.substr(0, path.rfind('/') + 1) + "libbrume1.so";
}

TEST(SharedLibrary, LoadDeriveWipeThroughTheExport) {
  void* handle = dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto entry = reinterpret_cast<Entry>(dlsym(handle, "ANODRUV_1"));
  ASSERT_NE(entry, nullptr) << dlerror();
  EXPECT_EQ(dlsym(handle, "_ZN5brume6LoaderEPKcS1_S1_"), nullptr);  // internals stay hidden

  std::int32_t code = -1;
  EXPECT_EQ(entry("0", &code, "0", "0", "0", nullptr), '0');
  ASSERT_EQ(code, 0);

  char out[18];
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(entry("1", &code, "2990399123456", "19990312", "1", out), '1');
  EXPECT_EQ(code, 0);
  EXPECT_EQ(std::string(out, 17), brume::testing::ExpectedNumber("2990399123456", "19990312", "1"));
  EXPECT_EQ(out[17], '#');

  EXPECT_EQ(entry("2", &code, "0", "0", "0", nullptr), 0);
  std::memset(out, '#', sizeof out);
  entry("1", &code, "2990399123456", "19990312", "1", out);
  EXPECT_EQ(std::string(out, 18), std::string(18, '#'));
  dlclose(handle);
}

}  // namespace
