#include "lib/src/secure_state.h"

#include <sys/mman.h>

namespace brume {

SecureState gSecure;

namespace {
bool gLocked = false;
}

void LockSecureState() {
  if (gLocked) return;
  gLocked = true;
  (void)mlock(&gSecure, sizeof gSecure);
  // Nor into a core file.
  (void)madvise(&gSecure, sizeof gSecure, MADV_DONTDUMP);
}

}  // namespace brume
