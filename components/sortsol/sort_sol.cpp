#include "sort_sol.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <queue>
#include <string_view>
#include <vector>

#include "sort_io.h"
#include "sort_profile.h"

// How the component reads its input: a record is the bytes up to an LF; a
// CR just before that LF belongs to the line end, while a CR anywhere else
// (a lone CR inside a line, or at the very end of the file) is data and goes
// to the output unchanged. A last line without LF is a record. Every output
// record ends with CR LF.
//
// The key of a record is `keyLength` bytes from `keyOffset`, fewer when the
// record ends before, empty when it ends at or before the offset. Keys
// compare as unsigned bytes, a key that is a prefix of another sorting
// first; ties keep input order, so the first record of a group of equal keys
// is the one kept and the later ones are dropped and logged.

namespace sortsol {
namespace {

constexpr std::size_t kPackedKeyBytes = 20;
constexpr std::size_t kFanIn = 16;                  // runs merged at once
constexpr std::size_t kMinMergeBuffer = 64 * 1024;  // per run while merging
// Offsets inside a chunk are 32-bit; a chunk never grows past this.
constexpr std::size_t kMaxChunk = 0xF0000000u;

std::uint64_t LoadBig64(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}

std::uint32_t LoadBig32(const unsigned char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return __builtin_bswap32(v);
}

// The first 20 key bytes, big-endian and zero-padded, so that most key
// comparisons are three integer comparisons. Zero padding cannot confuse a
// short key with a longer one: the key lengths break such ties, and a key
// whose padded form equals a longer one's is a prefix of it.
struct PackedKey {
  std::uint64_t k0 = 0, k1 = 0;
  std::uint32_t k2 = 0;
};

class KeyCodec {
 public:
  explicit KeyCodec(SortSpec spec) : offset_(spec.keyOffset), length_(spec.keyLength) {}

  std::size_t KeyLength(std::size_t lineLength) const {
    return lineLength > offset_ ? std::min(lineLength - offset_, length_) : 0;
  }
  std::string_view Key(const char* line, std::size_t lineLength) const {
    const std::size_t n = KeyLength(lineLength);
    return n == 0 ? std::string_view{} : std::string_view(line + offset_, n);
  }
  PackedKey Pack(const char* line, std::size_t lineLength) const {
    unsigned char b[kPackedKeyBytes] = {};
    const std::string_view key = Key(line, lineLength);
    std::memcpy(b, key.data(), std::min(key.size(), kPackedKeyBytes));
    return {LoadBig64(b), LoadBig64(b + 8), LoadBig32(b + 16)};
  }
  bool LongKey() const { return length_ > kPackedKeyBytes; }

  // <0, 0, >0 over the full keys of two records whose packed keys are equal.
  int CompareRest(const char* a, std::size_t aLength, const char* b, std::size_t bLength) const {
    const std::size_t ka = KeyLength(aLength), kb = KeyLength(bLength);
    if (LongKey() && ka > kPackedKeyBytes && kb > kPackedKeyBytes) {
      const int c = std::memcmp(a + offset_ + kPackedKeyBytes, b + offset_ + kPackedKeyBytes,
                                std::min(ka, kb) - kPackedKeyBytes);
      if (c != 0) return c;
    }
    return ka < kb ? -1 : ka > kb ? 1 : 0;
  }

 private:
  std::size_t offset_;
  std::size_t length_;
};

int ComparePacked(const PackedKey& a, const PackedKey& b) {
  if (a.k0 != b.k0) return a.k0 < b.k0 ? -1 : 1;
  if (a.k1 != b.k1) return a.k1 < b.k1 ? -1 : 1;
  if (a.k2 != b.k2) return a.k2 < b.k2 ? -1 : 1;
  return 0;
}

// One record of an in-memory chunk: 32 bytes, so that a million records
// sort as 32 MB of entries without touching the record bytes.
struct Entry {
  std::uint64_t k0, k1;  // PackedKey, flattened so that k2 fills no padding
  std::uint32_t k2;
  std::uint32_t length;  // without the line end
  std::uint32_t offset;  // in the chunk buffer
  std::uint32_t index;   // input order within the chunk
  PackedKey key() const { return {k0, k1, k2}; }
};
static_assert(sizeof(Entry) == 32);

// Header of a record in a sorted run file: its length and its 1-based line
// number in the input, which orders ties across runs and names it in the log.
struct RunRecordHeader {
  std::uint32_t length;
  std::uint32_t unused;
  std::uint64_t line;
};
static_assert(sizeof(RunRecordHeader) == 16);

struct Failure {
  std::int32_t code;
  std::string message;
};

std::string Describe(const std::string& what, const std::string& path, int errorNumber) {
  return what + " \"" + path + "\": " + ErrorText(errorNumber);
}

// Dropped records wait in a temporary file beside the output until the
// output is complete, so that a failed sort adds nothing to the log file.
class LogSpool {
 public:
  explicit LogSpool(std::string near) : near_(std::move(near)) {}

  bool Add(std::uint64_t line, const char* record, std::size_t length) {
    if (!file_.path().empty() || Open()) {
      std::string head = "Ligne " + std::to_string(line) + " : ";
      writer_.Write(head);
      writer_.Write(record, length);
      writer_.Write("\r\n", 2);
    }
    return !writer_.failed();
  }

  bool failed() const { return writer_.failed(); }
  std::string failure() const { return Describe("cannot write temporary file", file_.path().empty() ? near_ : file_.path(), writer_.errorNumber()); }

  // Appends (or writes, when !append) the spooled lines to `path`. The log
  // file stays open so that Rollback() can take them out again if the
  // output cannot be put in place.
  bool Commit(const std::string& path, bool append, Failure* failure) {
    if (!file_.path().empty() && !writer_.Flush()) {
      *failure = {kSortOutputFailed, this->failure()};
      return false;
    }
    logFd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    struct stat st {};
    if (logFd_ < 0 || ::fstat(logFd_, &st) != 0) {
      *failure = {kSortLogFailed, Describe("cannot open log file", path, errno)};
      return false;
    }
    const off_t start = append ? st.st_size : 0;
    if (::lseek(logFd_, start, SEEK_SET) < 0) {
      *failure = {kSortLogFailed, Describe("cannot write log file", path, errno)};
      return false;
    }
    // From here on, a failure puts the log file back to this length (an
    // appended log) or leaves it empty (a log that was to be replaced).
    truncateTo_ = start;
    if (!append && ::ftruncate(logFd_, 0) != 0) {
      *failure = {kSortLogFailed, Describe("cannot write log file", path, errno)};
      return false;
    }
    FileWriter out;
    out.Attach(::dup(logFd_));
    if (!file_.path().empty()) {
      std::vector<char> block(std::size_t{1} << 20);
      off_t at = 0;
      for (;;) {
        const ssize_t n = ::pread(file_.fd(), block.data(), block.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          *failure = {kSortOutputFailed, Describe("cannot read temporary file", file_.path(), errno)};
          return false;
        }
        if (n == 0) break;
        out.Write(block.data(), static_cast<std::size_t>(n));
        at += n;
      }
    }
    if (!out.Finish()) {
      *failure = {kSortLogFailed, Describe("cannot write log file", path, out.errorNumber())};
      return false;
    }
    return true;
  }

  void Rollback() {
    if (logFd_ >= 0 && truncateTo_ >= 0 && ::ftruncate(logFd_, truncateTo_) != 0) {
      // Nothing more can be done for the log: the sort has failed already.
    }
    Close();
  }

  void Close() {
    if (logFd_ >= 0) ::close(logFd_);
    logFd_ = -1;
    truncateTo_ = -1;
  }

  ~LogSpool() { Rollback(); }

 private:
  bool Open() {
    if (!file_.Create(near_, "sortlog")) {
      writer_.Attach(-1);
      return false;
    }
    writer_.Attach(::dup(file_.fd()));
    return true;
  }

  std::string near_;
  TempFile file_;
  FileWriter writer_;
  int logFd_ = -1;
  off_t truncateTo_ = -1;
};

// Receives records in key order, writes the first of each key to the output
// and the others to the log.
class DedupSink {
 public:
  DedupSink(const KeyCodec& codec, FileWriter& out, LogSpool& log) : codec_(codec), out_(out), log_(log) {}

  bool Add(const char* record, std::size_t length, std::uint64_t line) {
    ++processed_;
    const std::string_view key = codec_.Key(record, length);
    if (havePrevious_ && key == previous_) {
      ++filtered_;
      return log_.Add(line, record, length);
    }
    previous_.assign(key);
    havePrevious_ = true;
    out_.Write(record, length);
    out_.Write("\r\n", 2);
    return true;
  }

  std::int64_t processed() const { return processed_; }
  std::int64_t filtered() const { return filtered_; }

 private:
  const KeyCodec& codec_;
  FileWriter& out_;
  LogSpool& log_;
  std::string previous_;
  bool havePrevious_ = false;
  std::int64_t processed_ = 0;
  std::int64_t filtered_ = 0;
};

// A sorted run being read back during a merge.
class RunCursor {
 public:
  RunCursor(int fd, std::size_t bufferSize) : fd_(fd), buffer_(bufferSize) {}
  ~RunCursor() {
    if (fd_ >= 0) ::close(fd_);
  }

  // Loads the next record; false at the end or on error (error() != 0).
  bool Next(const KeyCodec& codec) {
    pos_ += consumed_;
    consumed_ = 0;
    if (!Ensure(sizeof(RunRecordHeader))) return false;
    RunRecordHeader h;
    std::memcpy(&h, buffer_.data() + pos_, sizeof h);
    if (!Ensure(sizeof h + h.length)) {
      if (error_ == 0) error_ = EIO;  // a run cut inside a record
      return false;
    }
    record = buffer_.data() + pos_ + sizeof h;
    length = h.length;
    line = h.line;
    key = codec.Pack(record, length);
    consumed_ = sizeof h + h.length;
    return true;
  }

  int error() const { return error_; }

  const char* record = nullptr;
  std::size_t length = 0;
  std::uint64_t line = 0;
  PackedKey key;

 private:
  // At least n bytes from pos_ in the buffer, unless the run ends first.
  bool Ensure(std::size_t n) {
    if (end_ - pos_ >= n) return true;
    std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
    if (buffer_.size() < n) buffer_.resize(n);
    const long long got = ReadFully(fd_, buffer_.data() + end_, buffer_.size() - end_);
    if (got < 0) {
      error_ = errno;
      return false;
    }
    end_ += static_cast<std::size_t>(got);
    if (end_ < n && end_ != 0 && n == sizeof(RunRecordHeader)) error_ = EIO;
    return end_ >= n;
  }

  int fd_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0, end_ = 0, consumed_ = 0;
  int error_ = 0;
};

class Sorter {
 public:
  Sorter(const TSortSol& props, SortSpec spec) : p_(props), codec_(spec) {}

  bool Run(Failure* failure, std::int64_t* processed, std::int64_t* filtered);

 private:
  bool ReadChunks(int inputFd, Failure* failure);
  void SortEntries();
  bool WriteRun(Failure* failure);
  bool MergeRuns(std::vector<TempFile> runs, Failure* failure);
  template <typename Emit>
  bool Merge(std::vector<TempFile>& runs, std::size_t bufferSize, Emit emit, Failure* failure);

  const TSortSol& p_;
  KeyCodec codec_;

  std::vector<char> chunk_;
  std::vector<Entry> entries_;
  std::uint64_t chunkFirstLine_ = 1;
  std::vector<TempFile> runs_;

  TempFile output_;
  FileWriter outWriter_;
  std::unique_ptr<LogSpool> log_;
  std::unique_ptr<DedupSink> sink_;
};

void Sorter::SortEntries() {
  const char* base = chunk_.data();
  auto less = [this, base](const Entry& a, const Entry& b) {
    if (a.k0 != b.k0) return a.k0 < b.k0;
    if (a.k1 != b.k1) return a.k1 < b.k1;
    if (a.k2 != b.k2) return a.k2 < b.k2;
    if (const int c = codec_.CompareRest(base + a.offset, a.length, base + b.offset, b.length)) return c < 0;
    return a.index < b.index;
  };
  std::sort(entries_.begin(), entries_.end(), less);
}

bool Sorter::WriteRun(Failure* failure) {
  TempFile run;
  if (!run.Create(p_.OutputFile, "sortrun")) {
    *failure = {kSortOutputFailed, Describe("cannot create temporary file beside", p_.OutputFile, errno)};
    return false;
  }
  FileWriter w;
  w.Attach(::dup(run.fd()));
  for (const Entry& e : entries_) {
    const RunRecordHeader h{e.length, 0, chunkFirstLine_ + e.index};
    w.Write(reinterpret_cast<const char*>(&h), sizeof h);
    w.Write(chunk_.data() + e.offset, e.length);
  }
  // Runs are read back by this process and removed: no fsync needed.
  if (!w.Flush() || ::lseek(run.fd(), 0, SEEK_SET) < 0) {
    *failure = {kSortOutputFailed, Describe("cannot write temporary file", run.path(), w.failed() ? w.errorNumber() : errno)};
    return false;
  }
  runs_.push_back(std::move(run));
  return true;
}

// Reads the input in chunks of at most the memory budget (record bytes plus
// their entries). A whole input that fits goes straight to the output; a
// larger one becomes sorted runs.
bool Sorter::ReadChunks(int inputFd, Failure* failure) {
  const std::size_t budget = std::clamp<std::size_t>(p_.MemoryBudget, 64, kMaxChunk);
  struct stat st {};
  std::size_t capacity = budget;
  if (::fstat(inputFd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) < budget)
    capacity = static_cast<std::size_t>(st.st_size) + 1;  // +1 sees the end in one read
  chunk_.resize(capacity);
  std::size_t filled = 0;
  bool eof = false;

  for (;;) {
    if (!eof && filled < chunk_.size()) {
      const long long got = ReadFully(inputFd, chunk_.data() + filled, chunk_.size() - filled);
      if (got < 0) {
        *failure = {kSortBadInput, Describe("cannot read input file", p_.InputFile, errno)};
        return false;
      }
      filled += static_cast<std::size_t>(got);
      eof = filled < chunk_.size();
    }

    // Complete lines that fit the budget together with their entries.
    const char* data = chunk_.data();
    std::size_t lines = 0;
    for (const char* q = data; (q = static_cast<const char*>(std::memchr(q, '\n', data + filled - q))); ++q) ++lines;
    entries_.clear();
    entries_.reserve(std::min(lines + 1, budget / sizeof(Entry) + 1));
    std::size_t pos = 0;
    while (pos < filled) {
      const char* nl = static_cast<const char*>(std::memchr(data + pos, '\n', filled - pos));
      if (!nl && !eof) break;
      const std::size_t end = nl ? static_cast<std::size_t>(nl - data) : filled;
      const std::size_t next = nl ? end + 1 : filled;
      if (!entries_.empty() && next + sizeof(Entry) * (entries_.size() + 1) > budget) break;
      std::size_t length = end - pos;
      if (nl && length > 0 && data[end - 1] == '\r') --length;
      const PackedKey k = codec_.Pack(data + pos, length);
      entries_.push_back({k.k0, k.k1, k.k2, static_cast<std::uint32_t>(length), static_cast<std::uint32_t>(pos),
                          static_cast<std::uint32_t>(entries_.size())});
      pos = next;
    }

    if (entries_.empty() && pos < filled) {
      // One line longer than the buffer: grow it for that line alone.
      if (chunk_.size() >= kMaxChunk) {
        *failure = {kSortBadInput, "a record of input file \"" + p_.InputFile + "\" is too long"};
        return false;
      }
      chunk_.resize(std::min(chunk_.size() * 2, kMaxChunk));
      continue;
    }

    SortEntries();
    const bool last = eof && pos == filled;
    if (last && runs_.empty()) {
      for (const Entry& e : entries_) {
        if (!sink_->Add(chunk_.data() + e.offset, e.length, chunkFirstLine_ + e.index)) {
          *failure = {kSortOutputFailed, log_->failure()};
          return false;
        }
      }
      return true;
    }
    if (!WriteRun(failure)) return false;
    chunkFirstLine_ += entries_.size();
    std::memmove(chunk_.data(), chunk_.data() + pos, filled - pos);
    filled -= pos;
    if (last) break;
  }
  // The merge needs the memory now.
  std::vector<char>().swap(chunk_);
  std::vector<Entry>().swap(entries_);
  return MergeRuns(std::move(runs_), failure);
}

template <typename Emit>
bool Sorter::Merge(std::vector<TempFile>& runs, std::size_t bufferSize, Emit emit, Failure* failure) {
  std::vector<std::unique_ptr<RunCursor>> cursors;
  for (TempFile& r : runs) cursors.push_back(std::make_unique<RunCursor>(::dup(r.fd()), bufferSize));
  auto greater = [this, &cursors](std::size_t a, std::size_t b) {
    const RunCursor& x = *cursors[a];
    const RunCursor& y = *cursors[b];
    if (const int c = ComparePacked(x.key, y.key)) return c > 0;
    if (const int c = codec_.CompareRest(x.record, x.length, y.record, y.length)) return c > 0;
    return x.line > y.line;
  };
  std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(greater)> heap(greater);
  auto advance = [&](std::size_t i) {
    if (cursors[i]->Next(codec_)) {
      heap.push(i);
      return true;
    }
    return cursors[i]->error() == 0;
  };
  bool ok = true;
  for (std::size_t i = 0; i < cursors.size() && ok; ++i) ok = advance(i);
  while (ok && !heap.empty()) {
    const std::size_t i = heap.top();
    heap.pop();
    ok = emit(*cursors[i]) && advance(i);
  }
  if (!ok && failure->code == kSortOk) {
    *failure = {kSortOutputFailed, "cannot read back a temporary run beside \"" + p_.OutputFile + "\""};
  }
  return ok;
}

bool Sorter::MergeRuns(std::vector<TempFile> runs, Failure* failure) {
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
      if (!merged.Create(p_.OutputFile, "sortrun")) {
        *failure = {kSortOutputFailed, Describe("cannot create temporary file beside", p_.OutputFile, errno)};
        return false;
      }
      FileWriter w;
      w.Attach(::dup(merged.fd()));
      auto copy = [&w, &merged, failure](const RunCursor& c) {
        const RunRecordHeader h{static_cast<std::uint32_t>(c.length), 0, c.line};
        w.Write(reinterpret_cast<const char*>(&h), sizeof h);
        w.Write(c.record, c.length);
        if (w.failed()) *failure = {kSortOutputFailed, Describe("cannot write temporary file", merged.path(), w.errorNumber())};
        return !w.failed();
      };
      if (!Merge(group, bufferSize, copy, failure)) return false;
      if (!w.Flush() || ::lseek(merged.fd(), 0, SEEK_SET) < 0) {
        *failure = {kSortOutputFailed, Describe("cannot write temporary file", merged.path(), w.failed() ? w.errorNumber() : errno)};
        return false;
      }
      next.push_back(std::move(merged));
    }
    runs = std::move(next);
  }
  auto emit = [this, failure](const RunCursor& c) {
    if (sink_->Add(c.record, c.length, c.line)) return true;
    *failure = {kSortOutputFailed, log_->failure()};
    return false;
  };
  return Merge(runs, bufferSize, emit, failure);
}

bool Sorter::Run(Failure* failure, std::int64_t* processed, std::int64_t* filtered) {
  const int inputFd = ::open(p_.InputFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (inputFd < 0) {
    *failure = {kSortBadInput, Describe("cannot open input file", p_.InputFile, errno)};
    return false;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closeInput{inputFd};

  if (!output_.Create(p_.OutputFile, "sorting")) {
    *failure = {kSortOutputFailed, Describe("cannot create output file", p_.OutputFile, errno)};
    return false;
  }
  outWriter_.Attach(::dup(output_.fd()));
  log_ = std::make_unique<LogSpool>(p_.OutputFile);
  sink_ = std::make_unique<DedupSink>(codec_, outWriter_, *log_);

  if (!ReadChunks(inputFd, failure)) return false;
  runs_.clear();
  if (!outWriter_.Finish()) {
    *failure = {kSortOutputFailed, Describe("cannot write output file", p_.OutputFile, outWriter_.errorNumber())};
    return false;
  }
  if (!p_.Logfile.empty() && !log_->Commit(p_.Logfile, p_.AppendLog, failure)) return false;
  if (::rename(output_.path().c_str(), p_.OutputFile.c_str()) != 0) {
    *failure = {kSortOutputFailed, Describe("cannot create output file", p_.OutputFile, errno)};
    log_->Rollback();
    return false;
  }
  output_.Keep();
  log_->Close();
  *processed = sink_->processed();
  *filtered = sink_->filtered();
  return true;
}

// The folder part of a path, for fsync after rename.
std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

void TSortSol::Execute() {
  StatsRecordsProcessedLong = 0;
  StatsRecordsFilteredLong = 0;
  Error = kSortOk;
  ErrorMsg.clear();
  auto fail = [this](std::int32_t code, std::string message) {
    Error = code;
    ErrorMsg = std::move(message);
  };

  std::string why;
  const auto spec = ParseSortProfile(Profile, &why);
  if (!spec) return fail(kSortBadProfile, why);
  if (InputFile.empty()) return fail(kSortBadInput, "no input file");
  if (OutputFile.empty()) return fail(kSortOutputFailed, "no output file");
  struct stat outputStat {};
  if (!Override && ::stat(OutputFile.c_str(), &outputStat) == 0)
    return fail(kSortOutputExists, "output file \"" + OutputFile + "\" exists");

  Failure failure{kSortOk, {}};
  std::int64_t processed = 0, filtered = 0;
  try {
    Sorter sorter(*this, *spec);
    if (!sorter.Run(&failure, &processed, &filtered)) return fail(failure.code, failure.message);
  } catch (const std::bad_alloc&) {
    return fail(kSortNoMemory, "not enough memory to sort \"" + InputFile + "\"");
  }

  // The rename is durable only once the folder's entry is.
  const int folder = ::open(FolderOf(OutputFile).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }

  if (DeleteInput) {
    struct stat in {}, out {};
    // Sorting a file onto itself must not then delete the result.
    const bool same = ::stat(InputFile.c_str(), &in) == 0 && ::stat(OutputFile.c_str(), &out) == 0 &&
                      in.st_dev == out.st_dev && in.st_ino == out.st_ino;
    if (!same) ::unlink(InputFile.c_str());
  }
  StatsRecordsProcessedLong = processed;
  StatsRecordsFilteredLong = filtered;
}

}  // namespace sortsol
