#include "engine/date_settings.h"

namespace orbal {

namespace {
// Process-wide and never reset: once a birth date has been read as
// dd/mm/yyyy, every later date text of the run follows the same format.
bool gForced = false;
}  // namespace

bool ShortDateFormatForced() { return gForced; }

const char* ForcedShortDateFormat() { return gForced ? "dd/mm/yyyy" : nullptr; }

char ForcedDateSeparator() { return gForced ? '/' : '\0'; }

void ForceShortDateFormat() { gForced = true; }

}  // namespace orbal
