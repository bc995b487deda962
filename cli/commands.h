#pragma once
// The subcommands of orbal-cli. main() has already loaded the key image
// (the same start-up as the desktop program) when one of these runs, and
// wipes the key after it returns. Each returns the process exit status.
#include <string>
#include <vector>

#include "cli/convert_arguments.h"

namespace orbal::cli {

// convert's status for a run that completed on the records before a Ctrl-Z,
// with more than line ends after it in the input.
inline constexpr int kExitStoppedAtCtrlZ = 3;

int RunAnonymise();
int RunCheckValue();
int RunConvert(const ConvertArguments& arguments);
int RunServe();
// Needs no key: main() runs it before the key is loaded.
int RunProbe(const std::vector<std::string>& args);

}  // namespace orbal::cli
