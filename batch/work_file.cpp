#include "batch/work_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace orbal::batch {

namespace {

constexpr char kEndOfText = 0x1A;
// A pending file's name, should the system have no unnamed files.
constexpr const char* kPendingTag = "tmp";

// Writes all of it; the errno of a failure, or 0.
int WriteAll(int fd, const char* p, std::size_t left) {
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno != 0 ? errno : EIO;
    }
    if (n == 0) return ENOSPC;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

// One buffer in the hands of a thread that writes it. The producer fills
// the other buffer meanwhile and swaps when the writer is idle, so at most
// two buffers exist and the bytes reach the file in order.
struct OutputFile::Writer {
  std::mutex mutex;
  std::condition_variable work;
  std::condition_variable idle;
  std::vector<char> buffer;
  std::size_t size = 0;
  bool pending = false;
  bool stop = false;
  int error = 0;
  std::thread thread;

  Writer(int fd, std::size_t bufferSize) : buffer(bufferSize), thread([this, fd] { Run(fd); }) {}

  ~Writer() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stop = true;
    }
    work.notify_one();
    thread.join();
  }

  void Run(int fd) {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      work.wait(lock, [this] { return pending || stop; });
      if (!pending) return;
      // After a failure the rest is not written: the file is lost anyway.
      if (error == 0) {
        lock.unlock();
        const int e = WriteAll(fd, buffer.data(), size);
        lock.lock();
        if (e != 0) error = e;
      }
      pending = false;
      idle.notify_all();
    }
  }
};

OutputFile::OutputFile(std::size_t bufferSize, Writing writing) : writing_(writing), buffer_(bufferSize) {}

OutputFile::~OutputFile() {
  if (fd_ >= 0) Close();
}

bool OutputFile::Create(const std::string& path) { return Open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC); }

bool OutputFile::Append(const std::string& path) { return Open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC); }

bool OutputFile::CreateScratch(const std::string& folder) {
  if (fd_ >= 0) Close();
  path_ = folder;
  used_ = 0;
  do {
    fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // A file system without unnamed files: a named one, unlinked at once.
    std::string name = folder + (folder.empty() || folder.back() == '/' ? "" : "/") + ".scratch-XXXXXX";
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ >= 0) ::unlink(name.c_str());
  }
  if (fd_ < 0) {
    Fail(errno);
    return false;
  }
  if (writing_ == Writing::Background) writer_ = std::make_unique<Writer>(fd_, buffer_.size());
  return true;
}

bool OutputFile::CreatePending(const std::string& path) {
  if (fd_ >= 0) Close();
  path_ = path;
  used_ = 0;
  for (const char* tag : {kPendingTag, sortsol::kMovingTag}) sortsol::RemoveFilesOfDeadProcesses(path, tag);
  if (!pending_.Create(path, kPendingTag) || (fd_ = ::dup(pending_.fd())) < 0) {
    Fail(errno);
    pending_.Remove();
    return false;
  }
  if (writing_ == Writing::Background) writer_ = std::make_unique<Writer>(fd_, buffer_.size());
  return true;
}

bool OutputFile::Commit() {
  Flush();
  if (!Failed() && !pending_.MoveTo(path_)) Fail(errno);
  return Close();
}

bool OutputFile::AppendTo(OutputFile& out) {
  if (!Flush() || fd_ < 0) {
    if (!Failed()) Fail(EBADF);
    Close();
    return false;
  }
  std::vector<char> block(std::size_t{1} << 16);
  off_t at = 0;
  for (;;) {
    const ssize_t n = ::pread(fd_, block.data(), block.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Fail(errno);
      break;
    }
    if (n == 0) break;
    out.Write({block.data(), static_cast<std::size_t>(n)});
    at += n;
  }
  return Close();
}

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
  if (writing_ == Writing::Background) writer_ = std::make_unique<Writer>(fd_, buffer_.size());
  return true;
}

void OutputFile::Fail(int errorNumber) {
  if (errorNumber_ == 0) errorNumber_ = errorNumber != 0 ? errorNumber : EIO;
}

void OutputFile::Drain() {
  const std::size_t size = used_;
  used_ = 0;
  if (fd_ < 0) {
    if (size) Fail(EBADF);
    return;
  }
  if (Failed() || size == 0) return;
  if (!writer_) {
    if (const int e = WriteAll(fd_, buffer_.data(), size)) Fail(e);
    return;
  }
  std::unique_lock<std::mutex> lock(writer_->mutex);
  writer_->idle.wait(lock, [this] { return !writer_->pending; });
  if (writer_->error != 0) {
    Fail(writer_->error);
    return;
  }
  buffer_.swap(writer_->buffer);
  writer_->size = size;
  writer_->pending = true;
  lock.unlock();
  writer_->work.notify_one();
}

void OutputFile::WaitForWriter() {
  if (!writer_) return;
  std::unique_lock<std::mutex> lock(writer_->mutex);
  writer_->idle.wait(lock, [this] { return !writer_->pending; });
  if (writer_->error != 0) Fail(writer_->error);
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
  WaitForWriter();
  return !Failed();
}

bool OutputFile::Close() {
  if (fd_ < 0) return !Failed();
  Flush();
  writer_.reset();
  // close() is where some file systems report a write they could not carry out.
  if (::close(fd_) != 0 && errno != EINTR) Fail(errno);
  fd_ = -1;
  pending_.Remove();
  return !Failed();
}

bool OnlyLineEnds(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == '\r' || c == '\n'; });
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
    // Bytes after the Ctrl-Z, in this block or still in the file, other
    // than the line end of the Ctrl-Z's own line.
    stoppedEarly_ = !OnlyLineEnds({block_.data() + at + 1, end_ - at - 1});
    while (!stoppedEarly_ && (n = ::read(fd_, block_.data() + at + 1, block_.size() - at - 1)) != 0) {
      if (n < 0 && errno == EINTR) continue;
      stoppedEarly_ = n < 0 || !OnlyLineEnds({block_.data() + at + 1, static_cast<std::size_t>(n)});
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
  if (carry_.size() < maxLine_) carry_.append(bytes, std::min(size, maxLine_ - carry_.size()));
}

bool LineReader::Next(std::string_view& line) {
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
