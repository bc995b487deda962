/*
 * Bundles the key calls: a load that first makes the process non-dumpable, then a wipe.
 */
#include "app/key_library.h"

#include "engine/key_operations.h"
#include "platform/non_dumpable.h"

namespace orbal::app {

KeyLibrary Brume1KeyLibrary() {
  return {[] {
            MakeProcessNonDumpable();
            return LoadKey();
          },
          [] { WipeKey(); }};
}

}  // namespace orbal::app
