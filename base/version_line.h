#pragma once
// The one line that `--version` prints in every ORBAL program: the version
// of the build and whose key authority it carries, so that a machine's
// programs can be told apart without loading a key.
#include <string>
#include <string_view>

namespace orbal {

// "orbal-cli 1.0.0.1 (demo key authority: never for real data)", or
// "... (a site's own key authority)".
std::string VersionLine(std::string_view program);

// True when the one argument after the program's name is "--version": the
// programs answer it before they load a key or open a window.
bool AsksForVersion(int argc, const char* const* argv);

}  // namespace orbal
