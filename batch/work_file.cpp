/*
 * Buffered output files that keep their first errno, and a block-based line reader. OutputFile
 * attaches an opened descriptor to writer_, and every Write, Flush and Close copies a writer
 * failure into errorNumber_. Scratch and pending files live in pending_, which Commit moves to
 * path_ before Close removes what remains. LineReader's Fill reads blocks and cuts the text at the
 * first Ctrl-Z. Next splits the blocks at LF, gathering a line that crosses a block end in carry_
 * up to maxLine_ bytes.
 */
#include "batch/work_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace orbal::batch {

namespace {

constexpr char kEndOfText = 0x1A;
// A pending file's name, should the system have no unnamed files.
constexpr const char* kPendingTag = "tmp";

}  // namespace

OutputFile::OutputFile(std::size_t bufferSize, Writing writing) : writing_(writing), writer_(bufferSize) {}

OutputFile::~OutputFile() {
  if (IsOpen()) Close();
}

bool OutputFile::Create(const std::string& path) { return Open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC); }

bool OutputFile::Append(const std::string& path) { return Open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC); }

bool OutputFile::CreateScratch(const std::string& folder) {
  path_ = folder;
  // A slash is added only when the folder is neither empty nor ends in one: "work" and "work/"
  // both give "work/lines", and "" gives "lines".
  return OpenTemporary(folder + (folder.empty() || folder.back() == '/' ? "" : "/") + "lines", "scratch", true, 0600);
}

bool OutputFile::CreatePending(const std::string& path) {
  path_ = path;
  // Leftovers beside path under both tags are removed before the new pending file is made.
  for (const char* tag : {kPendingTag, kMovingTag}) RemoveFilesOfDeadProcesses(path, tag);
  return OpenTemporary(path, kPendingTag, false, 0666);
}

bool OutputFile::Commit() {
  Flush();
  // The file is moved to its name only when nothing has failed, so a failed run never takes the
  // name. Close then removes the pending file.
  if (!Failed() && !pending_.MoveTo(path_)) Fail(errno);
  return Close();
}

bool OutputFile::AppendTo(OutputFile& out) {
  // The flush must come first so that every buffered byte is in the file before it is read back.
  if (!Flush() || !IsOpen()) {
    if (!Failed()) Fail(EBADF);
    Close();
    return false;
  }
  std::vector<char> block(std::size_t{1} << 16);
  off_t at = 0;
  for (;;) {
    // pread with an explicit offset reads from the start no matter where the descriptor's write
    // position stands.
    const ssize_t n = ::pread(writer_.fd(), block.data(), block.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Fail(errno);
      break;
    }
    if (n == 0) break;
    // A failure of out stays in out; the result reflects only this file's state.
    out.Write({block.data(), static_cast<std::size_t>(n)});
    at += n;
  }
  return Close();
}

bool OutputFile::Open(const std::string& path, int flags) {
  if (IsOpen()) Close();
  path_ = path;
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    Fail(errno);
    return false;
  }
  writer_.Attach(fd, writing_ == Writing::Background);
  return true;
}

bool OutputFile::OpenTemporary(const std::string& near, const char* tag, bool scratch, unsigned mode) {
  if (IsOpen()) Close();
  int fd = -1;
  // The writer gets its own duplicate descriptor while pending_ keeps the original. errno is taken
  // from whichever call failed.
  if (!pending_.Create(near, tag, scratch, mode) || (fd = ::dup(pending_.fd())) < 0) {
    Fail(errno);
    pending_.Remove();
    return false;
  }
  writer_.Attach(fd, writing_ == Writing::Background);
  return true;
}

void OutputFile::Fail(int errorNumber) {
  // Only the first failure is kept. A zero errno becomes EIO so that Failed() still turns true.
  if (errorNumber_ == 0) errorNumber_ = errorNumber != 0 ? errorNumber : EIO;
}

void OutputFile::TakeWriterFailure() {
  if (writer_.failed()) Fail(writer_.errorNumber());
}

void OutputFile::Write(std::string_view bytes) {
  // After a failure the file is not trustworthy any more; what follows is
  // dropped rather than written after a gap.
  if (Failed()) return;
  writer_.Write(bytes);
  TakeWriterFailure();
}

void OutputFile::WriteLine(std::string_view bytes) {
  Write(bytes);
  Write("\r\n");
}

bool OutputFile::Flush() {
  writer_.Flush();
  TakeWriterFailure();
  return !Failed();
}

bool OutputFile::Close() {
  // A second Close returns the same answer as the first.
  if (!IsOpen()) return !Failed();
  writer_.Finish(false);
  TakeWriterFailure();
  pending_.Remove();
  return !Failed();
}

bool NothingAfterEndOfText(std::string_view bytes) {
  // An empty tail passes, since all_of is true on an empty range.
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == '\r' || c == '\n' || c == kEndOfText; });
}

LineReader::LineReader(std::size_t blockSize, std::size_t maxLine) : maxLine_(maxLine), block_(blockSize) {}

LineReader::~LineReader() { Close(); }

bool LineReader::Open(const std::string& path) {
  Close();
  errorNumber_ = 0;
  endOfText_ = false;
  finished_ = false;
  pendingClear_ = false;
  begin_ = end_ = 0;
  carry_.clear();
  carried_ = lineLength_ = 0;
  consumed_ = size_ = readTotal_ = 0;
  stoppedEarly_ = false;
  do {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) {
    errorNumber_ = errno;
    return false;
  }
  struct stat st {};
  // If fstat fails, size_ stays 0.
  if (::fstat(fd_, &st) == 0) size_ = st.st_size;
  return true;
}

void LineReader::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool LineReader::Fill() {
  begin_ = end_ = 0;
  if (fd_ < 0 || endOfText_) return false;
  ssize_t n;
  do {
    n = ::read(fd_, block_.data(), block_.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    errorNumber_ = errno;
    return false;
  }
  if (n == 0) {
    endOfText_ = true;
    return false;
  }
  end_ = static_cast<std::size_t>(n);
  readTotal_ += n;
  // end_ is cut back to the first Ctrl-Z. The rest of the file is then read only to see whether
  // anything but line ends follows, and reading stops as soon as something does.
  if (const void* z = std::memchr(block_.data(), kEndOfText, end_)) {
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(z) - block_.data());
    // Bytes after the Ctrl-Z, in this block or still in the file, other
    // than the line end of the Ctrl-Z's own line.
    stoppedEarly_ = !NothingAfterEndOfText({block_.data() + at + 1, end_ - at - 1});
    // The block space after the Ctrl-Z is discarded anyway, so it is reused to read the remainder.
    // A read error counts as stopping early.
    while (!stoppedEarly_ && (n = ::read(fd_, block_.data() + at + 1, block_.size() - at - 1)) != 0) {
      if (n < 0 && errno == EINTR) continue;
      stoppedEarly_ = n < 0 || !NothingAfterEndOfText({block_.data() + at + 1, static_cast<std::size_t>(n)});
    }
    end_ = at;
    endOfText_ = true;
  }
  return true;
}

void LineReader::Carry(const char* bytes, std::size_t size) {
  if (size == 0) return;
  carried_ += size;
  lastCarried_ = bytes[size - 1];
  // carried_ counts every byte while carry_ stops at maxLine_. For example, a 100K line with a 64K
  // maxLine holds 64K bytes but reports a length of 100K.
  if (carry_.size() < maxLine_) carry_.append(bytes, std::min(size, maxLine_ - carry_.size()));
}

bool LineReader::Next(std::string_view& line) {
  // The clear is deferred so that the view returned into carry_ stays valid until this call.
  if (pendingClear_) {
    carry_.clear();
    carried_ = 0;
    pendingClear_ = false;
  }
  if (finished_) return false;
  for (;;) {
    if (begin_ < end_) {
      const char* start = block_.data() + begin_;
      const std::size_t avail = end_ - begin_;
      if (const void* lf = std::memchr(start, '\n', avail)) {
        const std::size_t len = static_cast<std::size_t>(static_cast<const char*>(lf) - start);
        begin_ += len + 1;
        consumed_ += static_cast<long long>(len + 1);
        if (carried_ == 0) {
          line = {start, len};
          if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
          lineLength_ = line.size();
          return true;
        }
        Carry(start, len);
        line = carry_;
        pendingClear_ = true;
        lineLength_ = carried_;
        // When the LF opens a block, Carry gets nothing and lastCarried_ still holds the byte
        // before it. A CR split from its LF by a block end is therefore still found.
        if (lastCarried_ == '\r') {
          // The CR of the line end: still held only when nothing was cut.
          if (carry_.size() == carried_) line.remove_suffix(1);
          --lineLength_;
        }
        return true;
      }
      Carry(start, avail);
      consumed_ += static_cast<long long>(avail);
      begin_ = end_;
    }
    if (!Fill()) break;
  }
  finished_ = true;
  // On a read failure a partial last line is dropped. A last line without LF is returned as
  // gathered.
  if (Failed() || carried_ == 0) {
    carry_.clear();
    carried_ = 0;
    return false;
  }
  line = carry_;
  lineLength_ = carried_;
  pendingClear_ = true;
  return true;
}

}  // namespace orbal::batch
