#include "sort_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

namespace sortsol {

FileWriter::FileWriter(std::size_t bufferSize) : buffer_(bufferSize) {}

FileWriter::~FileWriter() {
  if (fd_ >= 0) ::close(fd_);
}

void FileWriter::Attach(int fd) {
  fd_ = fd;
  used_ = 0;
  error_ = fd < 0 ? EBADF : 0;
}

void FileWriter::WriteAll(const char* data, std::size_t size) {
  while (size > 0 && error_ == 0) {
    const ssize_t n = ::write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
    } else if (n == 0) {
      error_ = EIO;  // a write that takes nothing would loop forever
    } else {
      data += n;
      size -= static_cast<std::size_t>(n);
    }
  }
}

void FileWriter::Write(const char* data, std::size_t size) {
  if (error_ != 0) return;
  if (used_ + size > buffer_.size()) {
    WriteAll(buffer_.data(), used_);
    used_ = 0;
    if (size >= buffer_.size()) {
      WriteAll(data, size);
      return;
    }
  }
  std::memcpy(buffer_.data() + used_, data, size);
  used_ += size;
}

bool FileWriter::Flush() {
  if (used_ > 0) WriteAll(buffer_.data(), used_);
  used_ = 0;
  return error_ == 0;
}

bool FileWriter::Finish() {
  Flush();
  if (fd_ >= 0) {
    if (error_ == 0 && ::fsync(fd_) != 0) error_ = errno;
    if (::close(fd_) != 0 && error_ == 0) error_ = errno;
    fd_ = -1;
  }
  return error_ == 0;
}

long long ReadFully(int fd, char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<long long>(done);
}

TempFile::~TempFile() { Remove(); }

TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::exchange(other.path_, {})), fd_(std::exchange(other.fd_, -1)) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    Remove();
    path_ = std::exchange(other.path_, {});
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

bool TempFile::Create(const std::string& near, const char* tag) {
  static std::atomic<unsigned> counter{0};
  Remove();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = near + "." + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    // 0666 under the umask: the output ends up with the permissions of a
    // file the user created, not mkstemp's private 0600.
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      path_ = std::move(name);
      fd_ = fd;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

int TempFile::ReleaseFd() { return std::exchange(fd_, -1); }

void TempFile::Remove() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

std::string ErrorText(int errorNumber) { return std::strerror(errorNumber); }

std::string Describe(const std::string& what, const std::string& path, int errorNumber) {
  return what + " \"" + path + "\": " + ErrorText(errorNumber);
}

void WriteRecord(FileWriter& out, std::uint64_t position, const char* data, std::size_t length) {
  const RecordHeader h{static_cast<std::uint32_t>(length), 0, position};
  out.Write(reinterpret_cast<const char*>(&h), sizeof h);
  out.Write(data, length);
}

RecordReader::RecordReader(int fd, std::size_t bufferSize) : fd_(fd), buffer_(bufferSize) {}

RecordReader::~RecordReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool RecordReader::Next() {
  pos_ += consumed_;
  consumed_ = 0;
  if (!Ensure(sizeof(RecordHeader))) {
    if (end_ > pos_ && error_ == 0) error_ = EIO;  // cut inside a header
    return false;
  }
  RecordHeader h;
  std::memcpy(&h, buffer_.data() + pos_, sizeof h);
  if (!Ensure(sizeof h + h.length)) {
    if (error_ == 0) error_ = EIO;
    return false;
  }
  data = buffer_.data() + pos_ + sizeof h;
  length = h.length;
  position = h.position;
  consumed_ = sizeof h + h.length;
  return true;
}

bool RecordReader::Ensure(std::size_t n) {
  if (end_ - pos_ >= n) return true;
  if (fd_ < 0) {
    error_ = EBADF;
    return false;
  }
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
  return end_ >= n;
}

}  // namespace sortsol
