#pragma once
// The program-wide short date format and date separator. They start as the
// system's; the first birth-date check that reaches the date reading sets
// them to "dd/mm/yyyy" and "/" for the rest of the process. The log-line
// prefix and the stored date of the last run read them here.
//
// Owner: the engine (anonym writes, everything else reads), from any thread.
namespace orbal {

// True once a birth-date check has fixed the format; until then callers use
// the system's own short date format (the Qt layers ask QLocale for it).
bool ShortDateFormatForced();

// "dd/mm/yyyy" once forced, else nullptr.
const char* ForcedShortDateFormat();

// The separator once forced ('/'), else '\0'.
char ForcedDateSeparator();

// Called by the birth-date check; idempotent.
void ForceShortDateFormat();

// Tests only: back to the system's format, as at the start of a process, so
// that a case which needs either state sets it whatever ran before it.
void ResetShortDateFormatForTesting();

}  // namespace orbal
