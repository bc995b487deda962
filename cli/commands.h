#pragma once
// The subcommands of orbal-cli. main() has already loaded the key image
// (the same start-up as the desktop program) when one of these runs, and
// wipes the key after it returns. Each returns the process exit status.
#include <string>

namespace orbal::cli {

int RunAnonymise();
int RunConvert(const std::string& vidHospPath);
int RunServe();

}  // namespace orbal::cli
