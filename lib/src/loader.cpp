#include "lib/src/loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "lib/src/builtin_material.h"
#include "lib/src/certificate.h"
#include "lib/src/drive_path.h"
#include "lib/src/key_assembly.h"
#include "lib/src/key_image.h"
#include "lib/src/secure_state.h"
#include "lib/src/work_pool.h"

namespace brume {

namespace {

// -1 when the file cannot be opened for reading. Only a regular file is an
// image: a folder, a FIFO, a device or a socket counts as unreadable. The
// open must not wait, or a FIFO without a writer would hold start-up for
// good before any message; reads from a regular file never wait anyway.
int OpenForReading(const char* path) {
  char resolved[PATH_MAX];
  if (!ResolveDrivePath(path, resolved, sizeof resolved)) return -1;
  const int fd = open(resolved, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

// Steps 1 to 5: everything that needs the pool storage taken in step 1.
int VerifyAndKeepShare(const char* path, const char* builtinLabel, const char* imageLabel) {
  KeyCertificate cert{};
  CertificateStorage certStorage(cert);
  if (!certStorage.ok()) return 1;
  PoolLease sealedStorage(kDigits);
  if (!sealedStorage.ok()) return 1;
  Digit* sealed = sealedStorage.get();

  // Known-answer check of the arithmetic and of the built-in material.
  BuildCertificate(cert, BuiltinMaterialInUse().holder);
  Copy(sealed, BuiltinMaterialInUse().sealedShare, kDigits);
  OpenedShare opened;
  int r = OpenSeal(cert, sealed, builtinLabel, opened);
  const bool builtinSound = r == 0 && opened.number == 1 &&
                            std::memcmp(opened.value, BuiltinMaterialInUse().share1, sizeof opened.value) == 0;
  Wipe(&opened, sizeof opened);
  if (!builtinSound) return 2;

  const int fd = OpenForReading(path);
  if (fd < 0) return 3;
  // The image overwrites the built-in holder certificate and sealed share in
  // place; a line that ends early keeps their digits.
  const bool read = ReadKeyImage(fd, sealed, cert);
  close(fd);
  if (!read) return 2;

  r = OpenSeal(cert, sealed, imageLabel, opened);
  if (r != 0) return 2;
  gSecure.shareNumber = opened.number;
  std::memcpy(gSecure.shareValue, opened.value, sizeof gSecure.shareValue);
  Wipe(&opened, sizeof opened);
  return 0;
}

}  // namespace

int Loader(const char* path, const char* builtinLabel, const char* imageLabel) {
  LockSecureState();
  int result = VerifyAndKeepShare(path, builtinLabel, imageLabel);
  if (result == 0) {
    // The storage is back in the pool; the assembly is a check only.
    std::uint32_t key[4];
    if (!AssembleKey(gSecure.shareNumber, gSecure.shareValue, key)) result = 1;
    Wipe(key, sizeof key);
  }
  gSecure.loaded = result == 0 ? 1 : 0;
  return result;
}

}  // namespace brume
