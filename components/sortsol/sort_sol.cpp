#include "components/sortsol/sort_sol.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <queue>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "components/sortsol/sort_io.h"
#include "components/sortsol/sort_key.h"
#include "components/sortsol/sort_log.h"
#include "components/sortsol/sort_profile.h"

// How the component reads its input: a record is the bytes up to an LF; a
// CR just before that LF belongs to the line end, while a CR anywhere else
// (a lone CR inside a line, or at the very end of the file) is data and goes
// to the output unchanged. A last line without LF is a record. Every output
// record ends with CR LF.
//
// Records are sorted by key (sort_key.h), ties in input order; the first
// record of a group of equal keys is kept, the later ones are dropped and
// logged (sort_log.h).
//
// Memory: the input is read in chunks whose record bytes plus sort items
// stay within MemoryBudget. An input that fits in one chunk is sorted and
// written at once; a larger one becomes sorted runs in temporary files
// beside the output, merged at the end. A record longer than a chunk is
// never held whole: its head (enough for its key) makes a run of its own,
// and the output copies the rest from the input, which must then be a
// regular file. When OnSorted takes the records of an
// input sorted at once, the output is built whole in memory besides (about
// the input's size again), so that its reader goes through it in order.

namespace sortsol {
namespace {

constexpr std::size_t kFanIn = 16;                  // runs merged at once
constexpr std::size_t kMinMergeBuffer = 64 * 1024;  // per run while merging
// Offsets inside a chunk are 32-bit; a chunk never grows past this.
constexpr std::size_t kMaxChunk = 0xF0000000u;
// How far ahead the output loop asks for the records it will copy: sorted
// order visits the chunk at random, and each record is a cache miss.
constexpr std::size_t kPrefetchDistance = 16;
constexpr char kCtrlZ = 0x1A;
// The bytes of a long record kept for its key and its copy in the log.
constexpr std::size_t kLongRecordHead = 4096;

// Receives records in key order, writes the first of each key to the output
// and the others to the log.
class DedupSink {
 public:
  DedupSink(const KeyCodec& codec, FileWriter& out, LogSpool& log, int inputFd, const std::string& inputPath)
      : codec_(codec), out_(out), log_(log), inputFd_(inputFd), inputPath_(inputPath) {}

  // A long record comes as its head and its full length: the output gets
  // the rest from the input, the log the head alone.
  bool Add(const char* record, std::size_t length, std::uint64_t position, std::size_t fullLength = 0) {
    if (Repeats(record, length)) return log_.Add(position, record, length, fullLength);
    out_.Write(record, length);
    if (fullLength > length && !CopyFromInput(inputFd_, position + length, fullLength - length, out_, tail_)) {
      readError_ = errno;
      return false;
    }
    out_.Write("\r\n", 2);
    return true;
  }
  // Why Add() failed.
  SortFailure failure() const {
    if (readError_ != 0) return {kSortBadInput, Describe("cannot read input file", inputPath_, readError_)};
    return {kSortOutputFailed, log_.failure()};
  }

  // Counts the record; true when its key equals the one before, so that it
  // is dropped, false when it goes to the output.
  bool Repeats(const char* record, std::size_t length) {
    ++processed_;
    const std::string_view key = codec_.Key(record, length);
    if (havePrevious_ && key == previous_) {
      ++filtered_;
      return true;
    }
    previous_.assign(key);
    havePrevious_ = true;
    return false;
  }

  std::int64_t processed() const { return processed_; }
  std::int64_t filtered() const { return filtered_; }

 private:
  const KeyCodec& codec_;
  FileWriter& out_;
  LogSpool& log_;
  int inputFd_;
  const std::string& inputPath_;
  std::vector<char> tail_;  // the buffer of long records' copies
  int readError_ = 0;
  std::string previous_;
  bool havePrevious_ = false;
  std::int64_t processed_ = 0;
  std::int64_t filtered_ = 0;
};

// A sorted run being read back during a merge, with the packed key of its
// current record.
struct RunCursor {
  RunCursor(int fd, std::size_t bufferSize) : reader(fd, bufferSize) {}
  bool Next(const KeyCodec& codec) {
    if (!reader.Next()) return false;
    key = codec.Pack(reader.data, reader.length);
    return true;
  }
  RecordReader reader;
  PackedKey key;
};

// A record of the output in the image: where it starts, its length without
// the line end.
struct Span {
  std::uint32_t offset;
  std::uint32_t length;
};

class ImageStream;

class Sorter {
 public:
  Sorter(const TSortSol& props, SortSettings settings) : p_(props), codec_(settings) {}

  bool Run(SortFailure* failure, std::int64_t* processed, std::int64_t* filtered);
  bool leftAfterCtrlZ() const { return leftAfterCtrlZ_; }

 private:
  bool ReadChunks(int inputFd, SortFailure* failure);
  // With StopAtCtrlZ, ends the input at the first Ctrl-Z among the bytes
  // chunk_[from, *filled) just read: *filled stops there and *eof is set.
  // What follows is read (past the chunk in small blocks, never kept) only
  // to tell line ends from something left out. False on a read error.
  bool CutAtCtrlZ(int inputFd, std::size_t from, std::size_t* filled, bool* eof, SortFailure* failure);
  // Reads on to the end of a line that fills the chunk and writes its head,
  // with its full length, as a run of its own: the output copies the rest
  // from the input. The chunk then holds what followed the line, and no
  // more than the chunk and the head is ever held.
  bool SetLongRecordAside(int inputFd, std::size_t* filled, bool* eof, SortFailure* failure);
  // Emitting hops through the input in key order: fetch a record a few
  // places ahead so that it is in cache when its turn comes.
  void PrefetchAhead(const char* base, std::size_t i) const {
    if (i + kPrefetchDistance >= items_.size()) return;
    const SortItem& ahead = items_[i + kPrefetchDistance];
    __builtin_prefetch(base + ahead.offset);
    __builtin_prefetch(base + ahead.offset + ahead.length);
  }
  bool EmitInMemory(SortFailure* failure);
  bool PrepareImage();
  bool HandOver(SortFailure* failure);
  bool EmitImage(SortFailure* failure, ImageStream& stream);
  bool WriteRun(SortFailure* failure);
  bool MergeRuns(std::vector<TempFile> runs, SortFailure* failure);
  template <typename Emit>
  bool Merge(std::vector<TempFile>& runs, std::size_t bufferSize, Emit emit, SortFailure* failure);

  const TSortSol& p_;
  KeyCodec codec_;

  ByteBuffer chunk_;
  std::vector<SortItem> items_;
  std::vector<SortItem> scratch_;
  std::uint64_t chunkPosition_ = 0;  // input offset of chunk_[0]
  bool wholeInputInChunk_ = false;
  bool leftAfterCtrlZ_ = false;
  bool inputIsFile_ = false;  // a regular file, which a long record's copy reads again
  std::vector<TempFile> runs_;

  // The output's bytes and records, when handed over. Declared before the
  // writer, whose thread may still be writing from image_ when a failed
  // sort is torn down: members go in reverse order.
  ByteBuffer image_;
  std::vector<Span> kept_;
  std::vector<std::uint32_t> lineStarts_;  // of the input, when handed over

  TempFile output_;
  FileWriter outWriter_;
  std::unique_ptr<LogSpool> log_;
  std::unique_ptr<DedupSink> sink_;
};

// The output's records as they are put in order in the image, for
// TSortSol::OnSorted. The thread that builds the image publishes them in
// batches; the reader waits only when it has caught up.
class ImageStream final : public SortedStream {
 public:
  ImageStream(const char* image, const Span* records, std::uint64_t upperBound)
      : image_(image), records_(records), bytes_(upperBound) {}

  bool Next(std::string_view& record) override {
    if (next_ == available_) {
      std::unique_lock<std::mutex> lock(mutex_);
      published_.wait(lock, [this] { return count_ > next_ || finished_; });
      available_ = count_;
      if (next_ == available_) return false;
    }
    const Span& r = records_[next_++];
    record = {image_ + r.offset, r.length};
    return true;
  }

  std::uint64_t OutputBytes() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
  }

  // The first `count` records are in place; with `finished`, there are no
  // more, and `bytes` is the output's size.
  void Publish(std::size_t count, std::uint64_t bytes, bool finished) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      count_ = count;
      if (finished) {
        finished_ = true;
        bytes_ = bytes;
      }
    }
    published_.notify_one();
  }

 private:
  const char* image_;
  const Span* records_;
  std::size_t next_ = 0;       // the reader's
  std::size_t available_ = 0;  // the reader's copy of count_
  mutable std::mutex mutex_;
  std::condition_variable published_;
  std::size_t count_ = 0;
  bool finished_ = false;
  std::uint64_t bytes_;
};

// Joins a helper thread on every way out, exceptions included.
struct JoinOnExit {
  std::thread thread;
  ~JoinOnExit() {
    if (thread.joinable()) thread.join();
  }
};

bool Sorter::WriteRun(SortFailure* failure) {
  TempFile run;
  if (!run.Create(p_.OutputFile, kRunTag, true)) {
    *failure = {kSortOutputFailed, Describe("cannot create temporary file beside", p_.OutputFile, errno)};
    return false;
  }
  FileWriter w;
  w.Attach(::dup(run.fd()));
  for (const SortItem& it : items_) WriteRecord(w, chunkPosition_ + it.offset, chunk_.data() + it.offset, it.length);
  // Runs are read back by this process and removed: no fsync needed.
  if (!w.Flush() || ::lseek(run.fd(), 0, SEEK_SET) < 0) {
    *failure = {kSortOutputFailed,
                Describe("cannot write temporary file", run.path(), w.failed() ? w.errorNumber() : errno)};
    return false;
  }
  runs_.push_back(std::move(run));
  return true;
}

// Appends the records of the lines in data[from, to) that end with an LF
// before `to`; returns where the first line not so ended starts.
std::size_t SplitLines(const char* data, std::size_t from, std::size_t to, std::vector<SortItem>& items) {
  std::size_t pos = from;
  while (pos < to) {
    const char* nl = static_cast<const char*>(std::memchr(data + pos, '\n', to - pos));
    if (!nl) break;
    const std::size_t end = static_cast<std::size_t>(nl - data);
    std::size_t length = end - pos;
    if (length > 0 && data[end - 1] == '\r') --length;
    items.push_back({0, static_cast<std::uint32_t>(pos), static_cast<std::uint32_t>(length)});
    pos = end + 1;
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
      secondRest = SplitLines(data, secondStart, size, secondItems);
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
  if (firstGot == static_cast<long long>(half)) firstEnd = SplitLines(data, 0, half, items);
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
  const std::size_t rest = secondStart < size ? secondRest : SplitLines(data, firstEnd, size, items);
  if (secondStart < size) {
    SplitLines(data, firstEnd, secondStart, items);
    items.insert(items.end(), secondItems.begin(), secondItems.end());
  }
  if (rest < size) items.push_back({0, static_cast<std::uint32_t>(rest), static_cast<std::uint32_t>(size - rest)});
  result.split = true;
  return result;
}

bool Sorter::CutAtCtrlZ(int inputFd, std::size_t from, std::size_t* filled, bool* eof, SortFailure* failure) {
  if (!p_.StopAtCtrlZ || from >= *filled) return true;
  const char* z = static_cast<const char*>(std::memchr(chunk_.data() + from, kCtrlZ, *filled - from));
  if (!z) return true;
  auto lineEnds = [](const char* p, std::size_t n) {
    return std::all_of(p, p + n, [](char c) { return c == '\r' || c == '\n'; });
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
  if (!run.Create(p_.OutputFile, kRunTag, true)) {
    *failure = {kSortOutputFailed, Describe("cannot create temporary file beside", p_.OutputFile, errno)};
    return false;
  }
  FileWriter w;
  w.Attach(::dup(run.fd()));
  // A CR that ended the chunk may turn out to belong to the line end.
  const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(head.size(), length));
  WriteRecord(w, chunkPosition_, head.data(), kept, static_cast<std::size_t>(length));
  if (!w.Flush() || ::lseek(run.fd(), 0, SEEK_SET) < 0) {
    *failure = {kSortOutputFailed,
                Describe("cannot write temporary file", run.path(), w.failed() ? w.errorNumber() : errno)};
    return false;
  }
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
    const WholeRead whole = ReadWhole(inputFd, chunk_.data(), capacity - 1, items_);
    filled = whole.read;
    split = whole.split;
    if (!CutAtCtrlZ(inputFd, 0, &filled, &eof, failure)) return false;
    if (eof) split = false;  // the records were split up to the file's end, not the Ctrl-Z
  }

  for (;;) {
    if (!eof && filled < chunk_.size()) {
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
    const char* data = chunk_.data();
    std::size_t pos = 0;
    if (split && eof && (items_.size() <= 1 || filled + kSortBytesPerRecord * items_.size() <= budget)) {
      pos = filled;  // split while read, and the file ended where expected
    } else {
      items_.clear();
      items_.reserve(std::min(filled / 64 + 16, budget / kSortBytesPerRecord + 1));
    }
    split = false;
    while (pos < filled) {
      const char* nl = static_cast<const char*>(std::memchr(data + pos, '\n', filled - pos));
      if (!nl && !eof) break;
      const std::size_t end = nl ? static_cast<std::size_t>(nl - data) : filled;
      const std::size_t next = nl ? end + 1 : filled;
      if (!items_.empty() && next + kSortBytesPerRecord * (items_.size() + 1) > budget) break;
      std::size_t length = end - pos;
      if (nl && length > 0 && data[end - 1] == '\r') --length;
      items_.push_back({0, static_cast<std::uint32_t>(pos), static_cast<std::uint32_t>(length)});
      pos = next;
    }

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
    SortItems(codec_, chunk_.data(), items_, scratch_);
    if (last && runs_.empty()) {
      wholeInputInChunk_ = true;
      std::vector<SortItem>().swap(scratch_);  // room for the output's image
      if (!(p_.OnSorted && PrepareImage() ? HandOver(failure) : EmitInMemory(failure))) return false;
      std::vector<SortItem>().swap(items_);
      chunk_.resize(filled);  // the input, for the line numbers of the log
      return true;
    }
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
  return MergeRuns(std::move(runs_), failure);
}

// Memory for the output whole, for OnSorted; false when it cannot be had
// (the output is then written the usual way, and not handed over).
bool Sorter::PrepareImage() {
  // The output's size, were no record dropped; record offsets in it are 32-bit.
  std::uint64_t size = 0;
  for (const SortItem& it : items_) size += it.length + 2;
  if (size > 0xFFFFFFFFu) return false;
  try {
    image_.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool Sorter::EmitInMemory(SortFailure* failure) {
  const char* base = chunk_.data();
  const std::size_t n = items_.size();
  for (std::size_t i = 0; i < n; ++i) {
    PrefetchAhead(base, i);
    const SortItem& it = items_[i];
    if (!sink_->Add(base + it.offset, it.length, it.offset)) {
      *failure = sink_->failure();
      return false;
    }
    if (outWriter_.failed()) return true;  // Finish() reports it; no use writing on
  }
  return true;
}

// The output is built whole in memory, in order, and kept there for the
// caller, who then reads it sequentially rather than hopping through the
// input. Stretches of it go to the file while the next ones are built.
bool Sorter::EmitImage(SortFailure* failure, ImageStream& stream) {
  constexpr std::size_t kHandOver = std::size_t{4} << 20;
  constexpr std::size_t kPublishEvery = 1024;  // records
  const char* base = chunk_.data();
  char* out = image_.data();
  std::size_t filled = 0, handed = 0;
  const std::size_t n = items_.size();
  for (std::size_t i = 0; i < n; ++i) {
    PrefetchAhead(base, i);
    const SortItem& it = items_[i];
    const char* record = base + it.offset;
    if (sink_->Repeats(record, it.length)) {
      if (!log_->Add(it.offset, record, it.length)) {
        *failure = {kSortOutputFailed, log_->failure()};
        return false;
      }
      continue;
    }
    kept_.push_back({static_cast<std::uint32_t>(filled), it.length});
    std::memcpy(out + filled, record, it.length);
    out[filled + it.length] = '\r';
    out[filled + it.length + 1] = '\n';
    filled += it.length + 2;
    if (kept_.size() % kPublishEvery == 0) stream.Publish(kept_.size(), filled, false);
    if (filled - handed >= kHandOver) {
      outWriter_.WriteInPlace(out + handed, filled - handed);
      handed = filled;
      if (outWriter_.failed()) return true;  // Finish() reports it; no use writing on
    }
  }
  stream.Publish(kept_.size(), filled, true);
  outWriter_.WriteInPlace(out + handed, filled - handed);
  image_.resize(filled);
  return true;
}

// The records go to OnSorted on this thread while another puts them in
// order and writes them.
bool Sorter::HandOver(SortFailure* failure) {
  kept_.reserve(items_.size());  // never moves while the reader holds records
  ImageStream stream(image_.data(), kept_.data(), image_.size());
  bool emitted = false;
  SortFailure emitFailure;
  std::exception_ptr thrown;
  auto emit = [&] {
    try {
      emitted = EmitImage(&emitFailure, stream);
      // The reader of the records is the slower: the log's line numbers
      // are found meanwhile.
      if (emitted && !lineStarts_.empty()) log_->NumberLines(lineStarts_);
    } catch (...) {
      thrown = std::current_exception();
    }
    // However it ended, the reader must not wait for more.
    stream.Publish(kept_.size(), image_.size(), true);
  };
  {
    JoinOnExit emitter;
    try {
      emitter.thread = std::thread(emit);
    } catch (const std::system_error&) {
      emit();  // no thread: the records are all in place before the caller sees them
    }
    p_.OnSorted(stream);
  }
  if (thrown) std::rethrow_exception(thrown);
  if (!emitted) *failure = emitFailure;
  return emitted;
}

template <typename Emit>
bool Sorter::Merge(std::vector<TempFile>& runs, std::size_t bufferSize, Emit emit, SortFailure* failure) {
  std::vector<std::unique_ptr<RunCursor>> cursors;
  for (TempFile& r : runs) cursors.push_back(std::make_unique<RunCursor>(::dup(r.fd()), bufferSize));
  // Runs hold disjoint stretches of the input, so input positions order
  // ties across runs exactly as within one.
  auto greater = [this, &cursors](std::size_t a, std::size_t b) {
    const RecordReader& x = cursors[a]->reader;
    const RecordReader& y = cursors[b]->reader;
    if (const int c = ComparePacked(cursors[a]->key, cursors[b]->key)) return c > 0;
    if (const int c = codec_.CompareRest(x.data, x.length, y.data, y.length)) return c > 0;
    return x.position > y.position;
  };
  std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(greater)> heap(greater);
  auto advance = [&](std::size_t i) {
    if (cursors[i]->Next(codec_)) {
      heap.push(i);
      return true;
    }
    return cursors[i]->reader.error() == 0;
  };
  bool ok = true;
  for (std::size_t i = 0; i < cursors.size() && ok; ++i) ok = advance(i);
  while (ok && !heap.empty()) {
    const std::size_t i = heap.top();
    heap.pop();
    ok = emit(cursors[i]->reader) && advance(i);
  }
  if (!ok && failure->code == kSortOk)
    *failure = {kSortOutputFailed, "cannot read back a temporary run beside \"" + p_.OutputFile + "\""};
  return ok;
}

bool Sorter::MergeRuns(std::vector<TempFile> runs, SortFailure* failure) {
  const std::size_t budget = std::max<std::size_t>(p_.MemoryBudget, 64);
  const std::size_t bufferSize = std::max(kMinMergeBuffer, budget / (kFanIn + 1));
  // Too many runs for one pass (a small budget on a large input): merge
  // them in groups into longer runs first.
  while (runs.size() > kFanIn) {
    std::vector<TempFile> next;
    for (std::size_t first = 0; first < runs.size(); first += kFanIn) {
      std::vector<TempFile> group;
      for (std::size_t i = first; i < std::min(first + kFanIn, runs.size()); ++i) group.push_back(std::move(runs[i]));
      TempFile merged;
      if (!merged.Create(p_.OutputFile, kRunTag, true)) {
        *failure = {kSortOutputFailed, Describe("cannot create temporary file beside", p_.OutputFile, errno)};
        return false;
      }
      FileWriter w;
      w.Attach(::dup(merged.fd()));
      auto copy = [&w, &merged, failure](const RecordReader& r) {
        WriteRecord(w, r.position, r.data, r.length, r.fullLength);
        if (w.failed())
          *failure = {kSortOutputFailed, Describe("cannot write temporary file", merged.path(), w.errorNumber())};
        return !w.failed();
      };
      if (!Merge(group, bufferSize, copy, failure)) return false;
      if (!w.Flush() || ::lseek(merged.fd(), 0, SEEK_SET) < 0) {
        *failure = {kSortOutputFailed,
                    Describe("cannot write temporary file", merged.path(), w.failed() ? w.errorNumber() : errno)};
        return false;
      }
      next.push_back(std::move(merged));
    }
    runs = std::move(next);
  }
  auto emit = [this, failure](const RecordReader& r) {
    if (!sink_->Add(r.data, r.length, r.position, r.fullLength)) {
      *failure = sink_->failure();
      return false;
    }
    if (outWriter_.failed()) {
      *failure = {kSortOutputFailed, Describe("cannot write output file", p_.OutputFile, outWriter_.errorNumber())};
      return false;
    }
    return true;
  };
  return Merge(runs, bufferSize, emit, failure);
}

bool Sorter::Run(SortFailure* failure, std::int64_t* processed, std::int64_t* filtered) {
  const int inputFd = ::open(p_.InputFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (inputFd < 0) {
    *failure = {kSortBadInput, Describe("cannot open input file", p_.InputFile, errno)};
    return false;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closeInput{inputFd};

  for (const char* tag : {kOutputTag, kRunTag, kLogTag, kMovingTag}) RemoveFilesOfDeadProcesses(p_.OutputFile, tag);
  if (!output_.Create(p_.OutputFile, kOutputTag)) {
    *failure = {kSortOutputFailed, Describe("cannot create output file", p_.OutputFile, errno)};
    return false;
  }
  outWriter_.Attach(::dup(output_.fd()), true);
  log_ = std::make_unique<LogSpool>(p_.OutputFile);
  sink_ = std::make_unique<DedupSink>(codec_, outWriter_, *log_, inputFd, p_.InputFile);

  if (!ReadChunks(inputFd, failure)) return false;
  runs_.clear();
  if (!outWriter_.Finish(p_.SyncOutput)) {
    *failure = {kSortOutputFailed, Describe("cannot write output file", p_.OutputFile, outWriter_.errorNumber())};
    return false;
  }
  const std::string_view wholeInput =
      wholeInputInChunk_ ? std::string_view(chunk_.data(), chunk_.size()) : std::string_view();
  if (!p_.Logfile.empty() && !log_->Commit(p_.Logfile, p_.AppendLog, wholeInput, p_.InputFile, failure, p_.SyncOutput))
    return false;
  if (!output_.MoveTo(p_.OutputFile)) {
    *failure = {kSortOutputFailed, Describe("cannot create output file", p_.OutputFile, errno)};
    log_->Rollback();
    return false;
  }
  output_.Remove();
  log_->Close();
  *processed = sink_->processed();
  *filtered = sink_->filtered();
  return true;
}

}  // namespace

void TSortSol::Execute() {
  StatsRecordsProcessedLong = 0;
  StatsRecordsFilteredLong = 0;
  StatsLeftAfterCtrlZ = false;
  Error = kSortOk;
  ErrorMsg.clear();
  auto fail = [this](std::int32_t code, std::string message) {
    Error = code;
    ErrorMsg = std::move(message);
  };

  std::string why;
  const auto settings = ParseSortProfile(Profile, &why);
  if (!settings) return fail(kSortBadProfile, why);
  if (InputFile.empty()) return fail(kSortBadInput, "no input file");
  if (OutputFile.empty()) return fail(kSortOutputFailed, "no output file");
  struct stat outputStat {};
  if (!Override && ::stat(OutputFile.c_str(), &outputStat) == 0)
    return fail(kSortOutputExists, "output file \"" + OutputFile + "\" exists");

  SortFailure failure;
  std::int64_t processed = 0, filtered = 0;
  bool leftAfterCtrlZ = false;
  try {
    Sorter sorter(*this, *settings);
    if (!sorter.Run(&failure, &processed, &filtered)) return fail(failure.code, failure.message);
    leftAfterCtrlZ = sorter.leftAfterCtrlZ();
  } catch (const std::bad_alloc&) {
    return fail(kSortNoMemory, "not enough memory to sort \"" + InputFile + "\"");
  }

  // The rename is durable only once the folder's entry is.
  if (SyncOutput) orbal::SyncFolderOf(OutputFile);

  if (DeleteInput) {
    struct stat in {
    }, out{};
    // Sorting a file onto itself must not then delete the result.
    const bool same = ::stat(InputFile.c_str(), &in) == 0 && ::stat(OutputFile.c_str(), &out) == 0 &&
                      in.st_dev == out.st_dev && in.st_ino == out.st_ino;
    if (!same) ::unlink(InputFile.c_str());
  }
  StatsRecordsProcessedLong = processed;
  StatsRecordsFilteredLong = filtered;
  StatsLeftAfterCtrlZ = leftAfterCtrlZ;
}

}  // namespace sortsol
