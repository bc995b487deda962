#include "cli/journal_stream.h"

#include <sys/stat.h>

#include <cstdio>

namespace orbal::cli {

bool IsJournalStream(int fd, const char* journalStream) {
  if (journalStream == nullptr) return false;
  unsigned long long device = 0, inode = 0;
  char end = 0;
  if (std::sscanf(journalStream, "%llu:%llu%c", &device, &inode, &end) != 2) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  return static_cast<unsigned long long>(st.st_dev) == device && static_cast<unsigned long long>(st.st_ino) == inode;
}

std::string PriorityPrefix(bool journal, JournalPriority priority) {
  if (!journal) return {};
  return "<" + std::to_string(static_cast<int>(priority)) + ">";
}

}  // namespace orbal::cli
