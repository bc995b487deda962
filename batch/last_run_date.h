#pragma once
// The date of the last local conversion: stored in the parameter file when a
// run starts, shown by the desktop program at start-up and by both programs
// when they convert.
#include <functional>
#include <string>

#include "batch/conversion.h"

namespace orbal::batch {

// What SaveLastRunDate did.
struct LastRunDate {
  std::string shown;  // "dddd d mmmm yyyy - hh:mm:ss" in the user's language (Windows-1252)
  bool stored = false;
  std::string error;  // "Impossible d'écrire dans <path>" when the parameter file refused the write
};

// Stores the present moment under [Local] DateTt of the parameter file, in
// the program-wide short date and long time formats, and returns it in the
// long form for the last-run label.
LastRunDate SaveLastRunDate();

// [Local] DateTt as stored (Windows-1252), or "Pas de traitement antérieur"
// when there is none: a text that reads as no date.
std::string ReadLastRunDate();

// A conversion, dated: the present moment is stored as the date of the last
// run before `run` starts, whatever the run's outcome. `dated` is told
// first, to show the date or why it was not stored; a parameter file that
// refuses the write costs the date, never the conversion.
ConversionResult RunDated(const std::function<void(const LastRunDate&)>& dated,
                          const std::function<ConversionResult()>& run);

}  // namespace orbal::batch
