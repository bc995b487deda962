#include "secure_state.h"

#include <string.h>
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
}

void Wipe(void* p, std::size_t bytes) { explicit_bzero(p, bytes); }

}  // namespace brume
