#include "work_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orbal::batch {

namespace {
constexpr char kEndOfText = 0x1A;
}

OutputFile::OutputFile(std::size_t bufferSize) : buffer_(bufferSize) {}

OutputFile::~OutputFile() {
  if (fd_ >= 0) Close();
}

bool OutputFile::Create(const std::string& path) { return Open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC); }

bool OutputFile::Append(const std::string& path) { return Open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC); }

bool OutputFile::Open(const std::string& path, int flags) {
  if (fd_ >= 0) Close();
  path_ = path;
  used_ = 0;
  do {
    fd_ = ::open(path.c_str(), flags, 0666);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) {
    Fail(errno);
    return false;
  }
  return true;
}

void OutputFile::Fail(int errorNumber) {
  if (errorNumber_ == 0) errorNumber_ = errorNumber != 0 ? errorNumber : EIO;
}

void OutputFile::Drain() {
  const char* p = buffer_.data();
  std::size_t left = used_;
  used_ = 0;
  if (fd_ < 0) {
    if (left) Fail(EBADF);
    return;
  }
  while (left > 0 && !Failed()) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(errno);
    } else if (n == 0) {
      Fail(ENOSPC);
    } else {
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }
}

void OutputFile::Write(std::string_view bytes) {
  // After a failure the file is not trustworthy any more; what follows is
  // dropped rather than written after a gap.
  if (Failed()) return;
  while (!bytes.empty()) {
    if (used_ == buffer_.size()) {
      Drain();
      if (Failed()) return;
    }
    const std::size_t n = std::min(bytes.size(), buffer_.size() - used_);
    std::memcpy(buffer_.data() + used_, bytes.data(), n);
    used_ += n;
    bytes.remove_prefix(n);
  }
}

void OutputFile::WriteLine(std::string_view bytes) {
  Write(bytes);
  Write("\r\n");
}

bool OutputFile::Flush() {
  if (used_ > 0) Drain();
  return !Failed();
}

bool OutputFile::Close() {
  if (fd_ < 0) return !Failed();
  Flush();
  // close() is where some file systems report a write they could not carry out.
  if (::close(fd_) != 0 && errno != EINTR) Fail(errno);
  fd_ = -1;
  return !Failed();
}

LineReader::LineReader(std::size_t blockSize) : block_(blockSize) {}

LineReader::~LineReader() { Close(); }

bool LineReader::Open(const std::string& path) {
  Close();
  errorNumber_ = 0;
  endOfText_ = false;
  finished_ = false;
  pendingClear_ = false;
  begin_ = end_ = 0;
  carry_.clear();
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
  if (const void* z = std::memchr(block_.data(), kEndOfText, end_)) {
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(z) - block_.data());
    // Bytes after the Ctrl-Z, in this block or still in the file.
    stoppedEarly_ = at + 1 < end_ || readTotal_ < size_;
    end_ = at;
    endOfText_ = true;
  }
  return true;
}

bool LineReader::Next(std::string_view& line) {
  if (pendingClear_) {
    carry_.clear();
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
        if (carry_.empty()) {
          line = {start, len};
        } else {
          carry_.append(start, len);
          line = carry_;
          pendingClear_ = true;
        }
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return true;
      }
      carry_.append(start, avail);
      consumed_ += static_cast<long long>(avail);
      begin_ = end_;
    }
    if (!Fill()) break;
  }
  finished_ = true;
  if (Failed() || carry_.empty()) {
    carry_.clear();
    return false;
  }
  line = carry_;
  pendingClear_ = true;
  return true;
}

}  // namespace orbal::batch
