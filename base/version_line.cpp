/*
 * Builds the --version line from the compiled-in version numbers and key-authority flag, and
 * recognises the argument that asks for it.
 */
#include "base/version_line.h"

#include "orbal_version.h"

namespace orbal {

std::string VersionLine(std::string_view program) {
  std::string line(program);
  line += ' ';
  line += std::to_string(ORBAL_VERSION_MAJOR) + "." + std::to_string(ORBAL_VERSION_MINOR) + "." +
          std::to_string(ORBAL_VERSION_RELEASE) + "." + std::to_string(ORBAL_VERSION_BUILD);
  line += ORBAL_DEMO_AUTHORITY ? " (demo key authority: never for real data)" : " (a site's own key authority)";
  return line;
}

// Exactly one argument is required, so "--version" given among other arguments is not a request.
bool AsksForVersion(int argc, const char* const* argv) { return argc == 2 && std::string_view(argv[1]) == "--version"; }

}  // namespace orbal
