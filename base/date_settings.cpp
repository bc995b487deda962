#include "base/date_settings.h"

#include <atomic>

namespace orbal {

namespace {
// Process-wide and never reset by the program: once a birth date has been read as
// dd/mm/yyyy, every later date text of the run follows the same format.
// Set by a conversion on its worker thread, read by the log of the server on
// the event-loop thread; a flag that only ever goes one way needs no order.
std::atomic<bool> gForced{false};
}  // namespace

bool ShortDateFormatForced() { return gForced.load(std::memory_order_relaxed); }

const char* ForcedShortDateFormat() { return ShortDateFormatForced() ? "dd/mm/yyyy" : nullptr; }

char ForcedDateSeparator() { return ShortDateFormatForced() ? '/' : '\0'; }

void ForceShortDateFormat() {
  // Every birth date of a run comes here: a store only the first time keeps
  // the flag's cache line shared with the threads that read it.
  if (!ShortDateFormatForced()) gForced.store(true, std::memory_order_relaxed);
}

void ResetShortDateFormatForTesting() { gForced.store(false, std::memory_order_relaxed); }

}  // namespace orbal
