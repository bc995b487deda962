#pragma once
#include <string>

namespace orbal {

// The log-line prefix: now, in the program-wide short date format, a blank
// and the long time format, as Windows-1252 bytes.
std::string LogTimestamp();

}  // namespace orbal
