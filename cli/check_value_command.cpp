// orbal-cli check-value: the key check value alone on standard output, so
// that a site compares it with the one its authority published, by eye or
// by script.
#include <cstdio>

#include "cli/commands.h"
#include "engine/key_check_value.h"

namespace orbal::cli {

int RunCheckValue() {
  const std::string value = KeyCheckValue();
  if (value.empty()) {
    std::fputs("orbal-cli: check-value: la bibliothèque n'a pas donné de numéro\n", stderr);
    return 1;
  }
  std::printf("%s\n", value.c_str());
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace orbal::cli
