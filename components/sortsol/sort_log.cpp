#include "components/sortsol/sort_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace sortsol {

namespace {

// The LFs in [p, stop). Dropped records are few and far apart, so this
// counts its way through nearly all of the input: 16 bytes a step rather
// than a library call per line.
std::uint64_t CountLineFeeds(const char* p, const char* stop) {
  std::uint64_t count = 0;
#ifdef __SSE2__
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i zero = _mm_setzero_si128();
  while (stop - p >= 16) {
    // Byte lanes count down by one per LF (a match is -1); 255 steps at
    // most before they could wrap.
    __m128i lanes = zero;
    for (int step = 0; step < 255 && stop - p >= 16; ++step, p += 16)
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), lf));
    const __m128i sums = _mm_sad_epu8(lanes, zero);
    count += static_cast<std::uint64_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::uint64_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
  }
#endif
  for (; p < stop; ++p) count += *p == '\n';
  return count;
}

}  // namespace

bool LogSpool::Open() {
  if (!file_.Create(near_, kLogTag, true)) {
    writer_.Attach(-1);
    return false;
  }
  writer_.Attach(::dup(file_.fd()));
  return true;
}

bool LogSpool::Add(std::uint64_t inputPosition, const char* record, std::size_t length, std::size_t fullLength) {
  if (writer_.failed() || (file_.fd() < 0 && !Open())) return false;
  // Only the head is logged: the spool need not hold more either.
  fullLength = std::max(fullLength, length);
  WriteRecord(writer_, inputPosition, record, std::min(length, kCopiedRecordBytes), fullLength);
  positions_.push_back(inputPosition);
  return !writer_.failed();
}

std::string LogSpool::failure() const {
  return Describe("cannot write temporary file", file_.fd() < 0 ? near_ + "." + kLogTag + "-*" : file_.path(),
                  writer_.errorNumber());
}

bool LogSpool::LineNumbers(std::string_view wholeInput, const std::string& inputPath, SortFailure* failure) {
  std::sort(positions_.begin(), positions_.end());
  lines_.resize(positions_.size());
  // line: 1 + the LFs of the input before byte `at`.
  std::uint64_t line = 1;
  std::uint64_t at = 0;
  std::size_t next = 0;
  auto countLf = [&line](const char* p, const char* stop) { line += CountLineFeeds(p, stop); };
  // One block of the input, starting at byte `base` (== at).
  auto scan = [&](const char* block, std::size_t size, std::uint64_t base) {
    const char* p = block + (at - base);
    while (next < positions_.size() && positions_[next] < base + size) {
      const char* stop = block + (positions_[next] - base);
      countLf(p, stop);
      p = stop;
      at = positions_[next];
      lines_[next++] = line;
    }
    // Past the last dropped record, the count is of no use.
    if (next < positions_.size()) countLf(p, block + size);
    at = base + size;
  };
  if (!wholeInput.empty() || inputPath.empty()) {
    scan(wholeInput.data(), wholeInput.size(), 0);
  } else {
    // O_NONBLOCK: a FIFO given as input must not hang the sort here.
    const int fd = ::open(inputPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      *failure = {kSortBadInput, Describe("cannot read input file", inputPath, errno)};
      return false;
    }
    std::vector<char> block(std::size_t{1} << 20);
    long long got = 0;
    while (next < positions_.size() && (got = ReadFully(fd, block.data(), block.size())) > 0)
      scan(block.data(), static_cast<std::size_t>(got), at);
    const int e = errno;
    ::close(fd);
    if (got < 0) {
      *failure = {kSortBadInput, Describe("cannot read input file", inputPath, e)};
      return false;
    }
  }
  // Records beyond the end of a file that shrank meanwhile: the last line.
  for (; next < positions_.size(); ++next) lines_[next] = line;
  return true;
}

void LogSpool::NumberLines(const std::vector<std::uint32_t>& lineStarts) {
  std::sort(positions_.begin(), positions_.end());
  lines_.resize(positions_.size());
  auto from = lineStarts.begin();
  for (std::size_t i = 0; i < positions_.size(); ++i) {
    from = std::lower_bound(from, lineStarts.end(), positions_[i]);
    lines_[i] = static_cast<std::uint64_t>(from - lineStarts.begin()) + 1;
  }
  counted_ = true;
}

bool LogSpool::NumberLinesOf(const std::string& inputPath, SortFailure* failure) {
  if (!LineNumbers({}, inputPath, failure)) return false;
  counted_ = true;
  return true;
}

bool LogSpool::Commit(const std::string& path, bool append, std::string_view wholeInput, const std::string& inputPath,
                      SortFailure* failure, bool sync) {
  if (file_.fd() >= 0) {
    if (!writer_.Flush()) {
      *failure = {kSortOutputFailed, this->failure()};
      return false;
    }
    if (!counted_ && !LineNumbers(wholeInput, inputPath, failure)) return false;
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
  // From here on a failure puts the log file back to this length: what it
  // held before (appending), or nothing (replacing).
  truncateTo_ = start;
  if (!append && ::ftruncate(logFd_, 0) != 0) {
    *failure = {kSortLogFailed, Describe("cannot write log file", path, errno)};
    return false;
  }
  FileWriter out;
  out.Attach(::dup(logFd_));
  if (formatted_.fd() >= 0) {
    if (!out.Flush()) {
      *failure = {kSortLogFailed, Describe("cannot write log file", path, out.errorNumber())};
      return false;
    }
    int error = 0;
    if (!CopyRest(formatted_.fd(), out.fd(), &error)) {
      *failure = error < 0
                     ? SortFailure{kSortOutputFailed, Describe("cannot read temporary file", formatted_.path(), -error)}
                     : SortFailure{kSortLogFailed, Describe("cannot write log file", path, error)};
      return false;
    }
  } else if (file_.fd() >= 0 && !WriteLines(out, failure)) {
    return false;
  }
  if (!out.Finish(sync)) {
    *failure = {kSortLogFailed, Describe("cannot write log file", path, out.errorNumber())};
    return false;
  }
  return true;
}

bool LogSpool::WriteLines(FileWriter& out, SortFailure* failure) {
  RecordReader spool(::dup(file_.fd()), std::size_t{1} << 20);
  if (::lseek(file_.fd(), 0, SEEK_SET) < 0) {
    *failure = {kSortOutputFailed, Describe("cannot read temporary file", file_.path(), errno)};
    return false;
  }
  // "Ligne <n> : ", made in place: a log of a million lines must not cost
  // a million strings.
  char head[32] = "Ligne ";
  constexpr std::size_t kNumberAt = 6;
  while (spool.Next()) {
    const auto i = std::lower_bound(positions_.begin(), positions_.end(), spool.position) - positions_.begin();
    char digits[24];
    char* d = digits + sizeof digits;
    for (std::uint64_t n = lines_[static_cast<std::size_t>(i)];; n /= 10) {
      *--d = static_cast<char>('0' + n % 10);
      if (n < 10) break;
    }
    const std::size_t width = static_cast<std::size_t>(digits + sizeof digits - d);
    std::memcpy(head + kNumberAt, d, width);
    std::memcpy(head + kNumberAt + width, " : ", 3);
    out.Write(head, kNumberAt + width + 3);
    out.Write(spool.data, spool.length);
    if (spool.fullLength > spool.length) out.Write(CutMark(spool.fullLength));
    out.Write("\r\n", 2);
  }
  if (spool.error() != 0) {
    *failure = {kSortOutputFailed, Describe("cannot read temporary file", file_.path(), spool.error())};
    return false;
  }
  return true;
}

bool LogSpool::Format(SortFailure* failure) {
  if (file_.fd() < 0) return true;  // nothing dropped
  if (!writer_.Flush()) {
    *failure = {kSortOutputFailed, this->failure()};
    return false;
  }
  TempFile formatted;
  if (!formatted.Create(near_, kLogTag, true)) {
    *failure = {kSortOutputFailed, Describe("cannot create temporary file beside", near_, errno)};
    return false;
  }
  FileWriter out;
  out.Attach(::dup(formatted.fd()));
  if (!WriteLines(out, failure)) return false;
  if (!out.Flush() || ::lseek(formatted.fd(), 0, SEEK_SET) < 0) {
    *failure = {kSortOutputFailed,
                Describe("cannot write temporary file", formatted.path(), out.failed() ? out.errorNumber() : errno)};
    return false;
  }
  formatted_ = std::move(formatted);
  return true;
}

void LogSpool::Rollback() {
  if (logFd_ >= 0 && truncateTo_ >= 0 && ::ftruncate(logFd_, truncateTo_) != 0) {
    // Nothing more can be done for the log: the sort has failed already.
  }
  Close();
}

void LogSpool::Close() {
  if (logFd_ >= 0) ::close(logFd_);
  logFd_ = -1;
  truncateTo_ = -1;
}

}  // namespace sortsol
