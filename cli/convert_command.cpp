#include <cstdio>

#include "commands.h"

namespace orbal::cli {

int RunConvert(const std::string&) {
  std::fputs("orbal-cli: convert: not available in this build\n", stderr);
  return 2;
}

}  // namespace orbal::cli
