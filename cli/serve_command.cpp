#include <cstdio>

#include "commands.h"

namespace orbal::cli {

int RunServe() {
  std::fputs("orbal-cli: serve: not available in this build\n", stderr);
  return 2;
}

}  // namespace orbal::cli
