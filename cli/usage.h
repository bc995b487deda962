#pragma once
// What `orbal-cli --help` and `orbal-cli COMMAND --help` print.
#include <string_view>

namespace orbal::cli {

// The whole program's help.
std::string_view Usage();
// One command's help; empty for a name that is no command.
std::string_view CommandHelp(std::string_view command);

}  // namespace orbal::cli
