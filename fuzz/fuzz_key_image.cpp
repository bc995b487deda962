// Any byte string as a key image: the loader must answer 1 or 2 (or 0 for a
// genuine image), never crash or read out of bounds, and leave the work pool
// empty and zeroed.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "lib/src/loader.h"
#include "lib/src/work_pool.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static int fd = memfd_create("image", 0);
  if (fd < 0) __builtin_trap();
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);

  const int result = brume::Loader(path, "DORE01", "AMBHO1");
  if (result < 0 || result > 2) __builtin_trap();
  if (brume::PoolTop() != 0) __builtin_trap();
  for (std::size_t i = 0; i < brume::kWorkPoolWords; ++i) {
    if (brume::PoolWords()[i] != 0) __builtin_trap();
  }
  return 0;
}
