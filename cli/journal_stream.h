#pragma once
// Lines for the journal carry their priority as a "<N>" prefix, which
// systemd reads off each line of a service's output. Elsewhere (a terminal,
// a pipe, a file) such prefixes would be noise, so they are written only
// when the descriptor is the very stream systemd gave the service.
#include <string>
#include <string_view>

namespace orbal::cli {

enum class JournalPriority { Fatal = 3, Refusal = 4, Information = 6 };

// True when `fd` is the stream named by JOURNAL_STREAM ("device:inode"),
// which systemd sets for a service whose output goes to the journal.
bool IsJournalStream(int fd, const char* journalStream);

// "<N>" for the journal, nothing otherwise.
std::string PriorityPrefix(bool journal, JournalPriority priority);

}  // namespace orbal::cli
