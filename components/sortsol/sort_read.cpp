#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "components/sortsol/sorter.h"

// The input read into chunks: sorted at once when it fits, else written as
// sorted runs for the merge.

namespace sortsol {
namespace {

// Offsets inside a chunk are 32-bit; a chunk never grows past this.
constexpr std::size_t kMaxChunk = 0xF0000000u;
constexpr char kCtrlZ = 0x1A;
// The bytes of a long record kept for its key and its copy in the log.
constexpr std::size_t kLongRecordHead = 4096;
constexpr std::size_t kNoBudget = SIZE_MAX;

// Appends the records of the lines in data[from, to): a line ends at an LF,
// and with `last` the bytes after the final LF are a record too. Stops
// before a line whose record would take the bytes up to its end and the
// items together past `budget` (never before the first record). Returns
// where the first line not taken starts.
std::size_t SplitLines(const char* data, std::size_t from, std::size_t to, bool last, std::size_t budget,
                       std::vector<SortItem>& items) {
  std::size_t pos = from;
  while (pos < to) {
    const char* nl = static_cast<const char*>(std::memchr(data + pos, '\n', to - pos));
    if (!nl && !last) break;
    const std::size_t end = nl ? static_cast<std::size_t>(nl - data) : to;
    const std::size_t next = nl ? end + 1 : to;
    if (!items.empty() && next + kSortBytesPerRecord * (items.size() + 1) > budget) break;
    std::size_t length = end - pos;
    if (nl && length > 0 && data[end - 1] == '\r') --length;
    items.push_back({0, static_cast<std::uint32_t>(pos), static_cast<std::uint32_t>(length)});
    pos = next;
  }
  return pos;
}

// What ReadWhole did: `read` bytes from the start are in place, and when
// `split` is set, `items` hold the records of all of them, as if the file
// ended there (the caller checks that it does).
struct WholeRead {
  std::size_t read = 0;
  bool split = false;
};

// Reads the first `size` bytes of a regular file, its two halves at once,
// and splits each half into records on the thread that read it: much of a
// read is the kernel's copy into fresh pages, and the second core halves
// it and the splitting too. The caller reads on from `read` (and sees an
// error again, if any).
WholeRead ReadWhole(int fd, char* data, std::size_t size, std::vector<SortItem>& items) {
  constexpr std::size_t kSplitFrom = std::size_t{8} << 20;
  if (size < kSplitFrom) return {};
  const std::size_t half = size / 2;
  long long secondGot = -1;
  std::size_t secondStart = size;  // the first line that starts in the second half
  std::size_t secondRest = size;   // a last line without LF, from here
  std::vector<SortItem> secondItems;
  auto second = [&] {
    secondGot = PreadFully(fd, data + half, size - half, static_cast<off_t>(half));
    if (secondGot != static_cast<long long>(size - half)) return;
    const void* nl = std::memchr(data + half, '\n', size - half);
    if (!nl) return;
    secondStart = static_cast<std::size_t>(static_cast<const char*>(nl) - data) + 1;
    try {
      secondItems.reserve((size - secondStart) / 64 + 16);
      secondRest = SplitLines(data, secondStart, size, false, kNoBudget, secondItems);
    } catch (const std::bad_alloc&) {
      secondGot = -1;  // the caller splits it all, then
    }
  };
  JoinOnExit helper;
  try {
    helper.thread = std::thread(second);
  } catch (const std::system_error&) {
    return {};  // no thread: the plain read does it all
  }
  const long long firstGot = PreadFully(fd, data, half, 0);
  std::size_t firstEnd = 0;
  if (firstGot == static_cast<long long>(half)) firstEnd = SplitLines(data, 0, half, false, kNoBudget, items);
  helper.thread.join();

  WholeRead result;
  // A file that changed size meanwhile: keep what is contiguous.
  result.read = firstGot < 0 ? 0 : static_cast<std::size_t>(firstGot);
  if (result.read == half && secondGot > 0) result.read += static_cast<std::size_t>(secondGot);
  if (::lseek(fd, static_cast<off_t>(result.read), SEEK_SET) < 0) {
    items.clear();
    return {};
  }
  if (result.read != size) {
    items.clear();
    return result;
  }
  // The lines across the middle, then the second half's; the last line
  // may lack its LF.
  const std::size_t rest = secondStart < size ? secondRest : SplitLines(data, firstEnd, size, false, kNoBudget, items);
  if (secondStart < size) {
    SplitLines(data, firstEnd, secondStart, false, kNoBudget, items);
    items.insert(items.end(), secondItems.begin(), secondItems.end());
  }
  SplitLines(data, rest, size, true, kNoBudget, items);
  result.split = true;
  return result;
}

}  // namespace

bool Sorter::WriteRun(SortFailure* failure) {
  TempFile run;
  FileWriter w;
  if (!CreateRun(run, w, failure)) return false;
  const char* base = chunk_.data();
  for (std::size_t i = 0; i < items_.size(); ++i) {
    PrefetchAhead(base, i);
    const SortItem& it = items_[i];
    WriteRecord(w, chunkPosition_ + it.offset, base + it.offset, it.length);
    runBytes_ += it.length + 2;
  }
  if (!RewindRun(run, w, failure)) return false;
  runs_.push_back(std::move(run));
  return true;
}

bool Sorter::CutAtCtrlZ(int inputFd, std::size_t from, std::size_t* filled, bool* eof, SortFailure* failure) {
  if (!p_.StopAtCtrlZ || from >= *filled) return true;
  const char* z = static_cast<const char*>(std::memchr(chunk_.data() + from, kCtrlZ, *filled - from));
  if (!z) return true;
  // Line ends and more Ctrl-Z (old tools padded a file's end with them)
  // leave nothing out.
  auto lineEnds = [](const char* p, std::size_t n) {
    return std::all_of(p, p + n, [](char c) { return c == '\r' || c == '\n' || c == kCtrlZ; });
  };
  const std::size_t at = static_cast<std::size_t>(z - chunk_.data());
  leftAfterCtrlZ_ = !lineEnds(z + 1, *filled - at - 1);
  *filled = at;
  if (!*eof) {
    char block[4096];
    long long got = 0;
    while (!leftAfterCtrlZ_ && (got = ReadFully(inputFd, block, sizeof block)) > 0)
      leftAfterCtrlZ_ = !lineEnds(block, static_cast<std::size_t>(got));
    if (got < 0) {
      *failure = {kSortBadInput, Describe("cannot read input file", p_.InputFile, errno)};
      return false;
    }
  }
  *eof = true;
  return true;
}

bool Sorter::SetLongRecordAside(int inputFd, std::size_t* filled, bool* eof, SortFailure* failure) {
  if (!inputIsFile_) {
    *failure = {kSortBadInput, "a record of input file \"" + p_.InputFile +
                                   "\" is longer than the memory budget, and the input cannot be read twice"};
    return false;
  }
  // chunk_[0, *filled) is the start of the line: its head is set aside (and
  // completed from the next blocks when the chunk is small), and the chunk
  // becomes the buffer that looks for the line's end.
  const std::size_t headSize = std::max(kLongRecordHead, codec_.End());
  std::string head(chunk_.data(), std::min(*filled, headSize));
  auto keep = [&](std::size_t n) { head.append(chunk_.data(), std::min(n, headSize - head.size())); };
  std::uint64_t length = *filled;  // the line's bytes so far
  std::uint64_t consumed = *filled;
  char last = chunk_.data()[*filled - 1];
  std::size_t rest = 0, restEnd = 0;  // bytes after the line's end, in the chunk
  while (!*eof) {
    const long long got = ReadFully(inputFd, chunk_.data(), chunk_.size());
    if (got < 0) {
      *failure = {kSortBadInput, Describe("cannot read input file", p_.InputFile, errno)};
      return false;
    }
    std::size_t end = static_cast<std::size_t>(got);
    *eof = end < chunk_.size();
    if (!CutAtCtrlZ(inputFd, 0, &end, eof, failure)) return false;
    if (const char* nl = static_cast<const char*>(std::memchr(chunk_.data(), '\n', end))) {
      const std::size_t n = static_cast<std::size_t>(nl - chunk_.data());
      keep(n);
      length += n;
      if ((n > 0 ? nl[-1] : last) == '\r') --length;
      consumed += n + 1;
      rest = n + 1;
      restEnd = end;
      break;
    }
    keep(end);
    length += end;
    consumed += end;
    if (end > 0) last = chunk_.data()[end - 1];
  }
  if (length > kMaxChunk) {
    *failure = {kSortBadInput, "a record of input file \"" + p_.InputFile + "\" is too long"};
    return false;
  }
  TempFile run;
  FileWriter w;
  if (!CreateRun(run, w, failure)) return false;
  // A CR that ended the chunk may turn out to belong to the line end.
  const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(head.size(), length));
  WriteRecord(w, chunkPosition_, head.data(), kept, static_cast<std::size_t>(length));
  longRecords_ = true;
  if (!RewindRun(run, w, failure)) return false;
  runs_.push_back(std::move(run));
  chunkPosition_ += consumed;
  std::memmove(chunk_.data(), chunk_.data() + rest, restEnd - rest);
  *filled = restEnd - rest;
  return true;
}

bool Sorter::ReadChunks(int inputFd, SortFailure* failure) {
  // The chunk holds at least the key of its first record, the head of a
  // long record.
  const std::size_t budget =
      std::clamp<std::size_t>(p_.MemoryBudget, std::max<std::size_t>(64, codec_.End()), kMaxChunk);
  struct stat st {};
  std::size_t capacity = budget;
  inputIsFile_ = ::fstat(inputFd, &st) == 0 && S_ISREG(st.st_mode);
  if (inputIsFile_ && static_cast<std::uint64_t>(st.st_size) < budget)
    capacity = static_cast<std::size_t>(st.st_size) + 1;  // +1 sees the end in one read
  chunk_.resize(capacity);
  std::size_t filled = 0;
  bool eof = false;
  bool split = false;  // items_ hold the records of chunk_[0, filled)
  if (capacity < budget) {
    items_.reserve(std::min(capacity / 64 + 16, budget / kSortBytesPerRecord + 1));
    Stage("read");
    const WholeRead whole = ReadWhole(inputFd, chunk_.data(), capacity - 1, items_);
    filled = whole.read;
    split = whole.split;
    if (!CutAtCtrlZ(inputFd, 0, &filled, &eof, failure)) return false;
    if (eof) split = false;  // the records were split up to the file's end, not the Ctrl-Z
  }

  for (;;) {
    if (!eof && filled < chunk_.size()) {
      Stage("read");
      const long long got = ReadFully(inputFd, chunk_.data() + filled, chunk_.size() - filled);
      if (got < 0) {
        *failure = {kSortBadInput, Describe("cannot read input file", p_.InputFile, errno)};
        return false;
      }
      const std::size_t from = filled;
      filled += static_cast<std::size_t>(got);
      eof = filled < chunk_.size();
      if (!CutAtCtrlZ(inputFd, from, &filled, &eof, failure)) return false;
    }

    // The complete lines that fit the budget together with their items.
    // Records of the files this sorts are some 85 bytes: reserving for 64
    // leaves the vector one growth at most for shorter ones.
    std::size_t pos = 0;
    if (split && eof && (items_.size() <= 1 || filled + kSortBytesPerRecord * items_.size() <= budget)) {
      pos = filled;  // split while read, and the file ended where expected
    } else {
      items_.clear();
      items_.reserve(std::min(filled / 64 + 16, budget / kSortBytesPerRecord + 1));
    }
    split = false;
    pos = SplitLines(chunk_.data(), pos, filled, eof, budget, items_);

    if (items_.empty() && pos < filled) {
      // One line longer than the chunk: it goes to a run of its own.
      if (!SetLongRecordAside(inputFd, &filled, &eof, failure)) return false;
      continue;
    }

    const bool last = eof && pos == filled;
    if (last && runs_.empty() && p_.OnSorted && !p_.Logfile.empty()) {
      // The records in input order, for the line numbers of the log: the
      // sort loses that order.
      lineStarts_.resize(items_.size());
      for (std::size_t i = 0; i < items_.size(); ++i) lineStarts_[i] = items_[i].offset;
    }
    Stage("sort");
    SortItems(codec_, chunk_.data(), items_, scratch_);
    if (last && runs_.empty()) {
      wholeInputInChunk_ = true;
      std::vector<SortItem>().swap(scratch_);
      Stage("output");
      std::optional<bool> handed;
      if (p_.OnSorted) handed = HandOver(failure);
      if (!(handed ? *handed : EmitInMemory(failure))) return false;
      std::vector<SortItem>().swap(items_);
      chunk_.resize(filled);  // the input, for the line numbers of the log
      return true;
    }
    Stage("runs");
    if (!WriteRun(failure)) return false;
    chunkPosition_ += pos;
    std::memmove(chunk_.data(), chunk_.data() + pos, filled - pos);
    filled -= pos;
    if (last) break;
  }
  // The merge needs the memory now.
  chunk_.Release();
  std::vector<SortItem>().swap(items_);
  std::vector<SortItem>().swap(scratch_);
  Stage("merge");
  return MergeRuns(std::move(runs_), failure);
}

}  // namespace sortsol
