// The reading rules alone, without the verification behind them: much faster
// per input than the whole loader, so it reaches deeper into odd texts.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "lib/src/certificate.h"
#include "lib/src/key_image.h"
#include "lib/src/work_pool.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static int fd = memfd_create("image", 0);
  if (fd < 0) __builtin_trap();
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  if (lseek(fd, 0, SEEK_SET) != 0) return 0;
  {
    brume::KeyCertificate cert{};
    brume::CertificateStorage storage(cert);
    brume::PoolLease sealed(brume::kDigits);
    if (!storage.ok() || !sealed.ok()) __builtin_trap();
    (void)brume::ReadKeyImage(fd, sealed.get(), cert);
  }
  if (brume::PoolTop() != 0) __builtin_trap();
  return 0;
}
