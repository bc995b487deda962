#pragma once
// The summary of one conversion as a JSON object, for the scripts that run
// orbal-cli convert --summary. It carries counts, times and paths: never an
// identity or a record.
#include <chrono>
#include <string>

#include "batch/conversion.h"

namespace orbal::cli {

struct RunSummary {
  std::string version;  // "1.0.0.1"
  std::string input;    // the input's absolute path (file-system bytes)
  std::chrono::system_clock::time_point start, end;
  batch::ConversionResult result;
  std::string reportPath;   // empty when there is no report
  std::string anoHospPath;  // empty when there is no ANO-HOSP file
  int exitStatus = 0;
  std::string keyCheckValue;  // empty when unknown
};

// The JSON text, UTF-8, one member per line, ending with a line end. A path
// that is not valid UTF-8 is written as Windows-1252 would read its bytes.
std::string RunSummaryJson(const RunSummary& summary);

// Writes `text` to `path` so that a reader finds either the former file or
// the whole new one (a file beside it, renamed over). Empty on success;
// otherwise one line (UTF-8) saying why.
std::string WriteFileAtomically(const std::string& path, const std::string& text);

}  // namespace orbal::cli
