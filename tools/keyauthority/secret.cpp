/*
 * Implements wipe with explicit_bzero, which WipingAllocator calls before freeing each buffer.
 */
#include "tools/keyauthority/secret.h"

#include <string.h>

namespace orbal::keys {

void wipe(void* p, std::size_t bytes) { ::explicit_bzero(p, bytes); }

}  // namespace orbal::keys
