#pragma once
// The arguments of `orbal-cli convert`, and the checks that come before the
// run: a conversion starts by deleting the last run's work files and storing
// the date, so anything wrong with the request is refused before that.
#include <string>
#include <vector>

namespace orbal::cli {

// convert's status when --fail-on-errors is given and records are in error.
inline constexpr int kExitRecordsInError = 4;

struct ConvertArguments {
  std::string input;        // the VID-HOSP path as given (file-system bytes)
  std::string summaryPath;  // empty: no summary
  bool failOnErrors = false;
};

// Parses what follows "convert". On a usage error, returns false and sets
// `problem` to one line for the user.
bool ParseConvertArguments(const std::vector<std::string>& args, ConvertArguments& parsed, std::string& problem);

// Empty when `path` names a regular file this process can read; otherwise
// one line (UTF-8) saying why not. Opens the file to find out, without
// reading from it or blocking on a FIFO.
std::string UnusableInputReason(const std::string& path);

// Empty when a file can be created in the folder of `path` (the summary);
// otherwise one line (UTF-8) saying why not.
std::string UnusableSummaryReason(const std::string& path);

}  // namespace orbal::cli
