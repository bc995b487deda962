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
  // One digit; built by hand, since GCC's -O3 sees a bogus overlapping copy
  // in "<" + std::to_string(n) + ">".
  const char text[] = {'<', static_cast<char>('0' + static_cast<int>(priority)), '>'};
  return std::string(text, sizeof text);
}

}  // namespace orbal::cli
