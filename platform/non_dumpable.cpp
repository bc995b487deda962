#include "platform/non_dumpable.h"

#include <sys/prctl.h>

namespace orbal {

// PR_SET_DUMPABLE with 0 cannot fail: the only refused values are others.
void MakeProcessNonDumpable() { ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); }

}  // namespace orbal
