#include "components/sortsol/sort_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace sortsol {

namespace {

// Writes all of it; the errno of a failure, or 0.
int WriteFd(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno != 0 ? errno : EIO;
    }
    if (n == 0) return EIO;  // a write that takes nothing would loop forever
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

// The buffer in the hands of the writing thread. The owner fills its own
// buffer meanwhile and swaps when the thread is idle: two buffers at most,
// written in order.
struct FileWriter::Background {
  std::mutex mutex;
  std::condition_variable work;
  std::condition_variable idle;
  std::vector<char> buffer;
  const char* inPlace = nullptr;  // the bytes to write instead of buffer's
  std::size_t size = 0;
  bool pending = false;
  bool stop = false;
  int error = 0;
  std::thread thread;

  Background(int fd, std::size_t bufferSize) : buffer(bufferSize), thread([this, fd] { Run(fd); }) {}
  ~Background() {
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
      if (error == 0) {
        lock.unlock();
        const int e = WriteFd(fd, inPlace ? inPlace : buffer.data(), size);
        lock.lock();
        error = e;
      }
      inPlace = nullptr;
      pending = false;
      idle.notify_all();
    }
  }
};

FileWriter::FileWriter(std::size_t bufferSize) : buffer_(bufferSize) {}

FileWriter::~FileWriter() {
  background_.reset();
  if (fd_ >= 0) ::close(fd_);
}

void FileWriter::Attach(int fd, bool background) {
  background_.reset();
  fd_ = fd;
  used_ = 0;
  error_ = fd < 0 ? EBADF : 0;
  if (background && fd >= 0) background_ = std::make_unique<Background>(fd, buffer_.size());
}

void FileWriter::WriteAll(const char* data, std::size_t size) {
  if (error_ == 0 && size > 0) error_ = WriteFd(fd_, data, size);
}

// Hands the buffer over: to the thread, or straight to the system.
void FileWriter::Drain() {
  const std::size_t size = used_;
  used_ = 0;
  if (error_ != 0 || size == 0) return;
  if (!background_) {
    WriteAll(buffer_.data(), size);
    return;
  }
  std::unique_lock<std::mutex> lock(background_->mutex);
  background_->idle.wait(lock, [this] { return !background_->pending; });
  if (background_->error != 0) {
    error_ = background_->error;
    return;
  }
  buffer_.swap(background_->buffer);
  background_->size = size;
  background_->pending = true;
  lock.unlock();
  background_->work.notify_one();
}

void FileWriter::WriteInPlace(const char* data, std::size_t size) {
  if (used_ > 0) Drain();
  if (error_ != 0 || size == 0) return;
  if (!background_) {
    WriteAll(data, size);
    return;
  }
  std::unique_lock<std::mutex> lock(background_->mutex);
  background_->idle.wait(lock, [this] { return !background_->pending; });
  if (background_->error != 0) {
    error_ = background_->error;
    return;
  }
  background_->inPlace = data;
  background_->size = size;
  background_->pending = true;
  lock.unlock();
  background_->work.notify_one();
}

void FileWriter::Wait() {
  if (!background_) return;
  std::unique_lock<std::mutex> lock(background_->mutex);
  background_->idle.wait(lock, [this] { return !background_->pending; });
  if (error_ == 0) error_ = background_->error;
}

void FileWriter::Write(const char* data, std::size_t size) {
  if (error_ != 0) return;
  if (used_ + size > buffer_.size()) {
    Drain();
    if (size >= buffer_.size()) {
      Wait();
      WriteAll(data, size);
      return;
    }
  }
  std::memcpy(buffer_.data() + used_, data, size);
  used_ += size;
}

bool FileWriter::Flush() {
  if (used_ > 0) Drain();
  Wait();
  return error_ == 0;
}

bool FileWriter::Finish(bool sync) {
  Flush();
  background_.reset();
  if (fd_ >= 0) {
    if (error_ == 0 && sync && ::fsync(fd_) != 0) error_ = errno;
    if (::close(fd_) != 0 && error_ == 0) error_ = errno;
    fd_ = -1;
  }
  return error_ == 0;
}

ByteBuffer::~ByteBuffer() { delete[] bytes_; }

void ByteBuffer::resize(std::size_t n) {
  if (n > capacity_) {
    char* grown = new char[n];
    if (size_ > 0) std::memcpy(grown, bytes_, size_);
    delete[] bytes_;
    bytes_ = grown;
    capacity_ = n;
  }
  size_ = n;
}

std::shared_ptr<char> ByteBuffer::Release() {
  std::shared_ptr<char> bytes(bytes_, std::default_delete<char[]>());
  bytes_ = nullptr;
  size_ = capacity_ = 0;
  return bytes;
}

namespace {

// Reads until `size` bytes, the end of the file or an error; `readAt(done)`
// reads the next piece into data + done.
template <typename ReadAt>
long long ReadLoop(std::size_t size, ReadAt readAt) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = readAt(done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<long long>(done);
}

}  // namespace

long long ReadFully(int fd, char* data, std::size_t size) {
  return ReadLoop(size, [&](std::size_t done) { return ::read(fd, data + done, size - done); });
}

long long PreadFully(int fd, char* data, std::size_t size, long long offset) {
  return ReadLoop(size, [&](std::size_t done) {
    return ::pread(fd, data + done, size - done, static_cast<off_t>(offset + static_cast<long long>(done)));
  });
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

namespace {

// An unnamed file is given a name through its /proc link; without /proc
// mounted there is no way to, so it is not used.
bool UnnamedFilesCanBeNamed() {
  static const bool can = ::access("/proc/self/fd", X_OK) == 0;
  return can;
}

std::string UniqueName(const std::string& near, const char* tag) {
  static std::atomic<unsigned> counter{0};
  return near + "." + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

}  // namespace

TempFile::~TempFile() { Remove(); }

TempFile::TempFile(TempFile&& other) noexcept
    : named_(std::exchange(other.named_, {})),
      label_(std::exchange(other.label_, {})),
      fd_(std::exchange(other.fd_, -1)) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    Remove();
    named_ = std::exchange(other.named_, {});
    label_ = std::exchange(other.label_, {});
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

bool TempFile::Create(const std::string& near, const char* tag, bool scratch) {
  Remove();
  label_ = near + "." + tag + "-*";
  // 0666 under the umask: the output ends up with the permissions of a
  // file the user created, not mkstemp's private 0600.
  if (UnnamedFilesCanBeNamed()) {
    do {
      fd_ = ::open(FolderOf(near).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ >= 0) return true;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = UniqueName(near, tag);
    fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      label_ = name;
      if (scratch)
        ::unlink(name.c_str());
      else
        named_ = std::move(name);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

bool TempFile::MoveTo(const std::string& path) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  if (named_.empty()) {
    // An unnamed file cannot replace a name: it takes a name of its own
    // first, for the moment of the rename.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != EEXIST) return false;
    std::string name = UniqueName(path, kMovingTag);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) return false;
    named_ = std::move(name);
  }
  if (::rename(named_.c_str(), path.c_str()) != 0) return false;
  named_.clear();
  return true;
}

void TempFile::Remove() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!named_.empty()) ::unlink(named_.c_str());
  named_.clear();
}

void RemoveFilesOfDeadProcesses(const std::string& near, const char* tag) {
  const std::string folder = FolderOf(near);
  const std::string prefix = near.substr(near.rfind('/') + 1) + "." + tag + "-";
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.substr(0, prefix.size()) != prefix) continue;
    long pid = 0;
    const auto [end, ec] = std::from_chars(name.data() + prefix.size(), name.data() + name.size(), pid);
    if (ec != std::errc() || end == name.data() + name.size() || *end != '-' || pid <= 0) continue;
    // EPERM: the process runs, under another user.
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    ::unlinkat(::dirfd(dir), entry->d_name, 0);
  }
  ::closedir(dir);
}

std::string ErrorText(int errorNumber) { return std::strerror(errorNumber); }

std::string Describe(const std::string& what, const std::string& path, int errorNumber) {
  return what + " \"" + path + "\": " + ErrorText(errorNumber);
}

void WriteRecord(FileWriter& out, std::uint64_t position, const char* data, std::size_t length,
                 std::size_t fullLength) {
  const RecordHeader h{static_cast<std::uint32_t>(length),
                       static_cast<std::uint32_t>(fullLength > length ? fullLength : 0), position};
  out.Write(reinterpret_cast<const char*>(&h), sizeof h);
  out.Write(data, length);
}

bool CopyFromInput(int inputFd, std::uint64_t from, std::uint64_t size, FileWriter& out, std::vector<char>& buffer) {
  if (buffer.empty()) buffer.resize(std::size_t{1} << 20);
  while (size > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, buffer.size()));
    const long long got = PreadFully(inputFd, buffer.data(), n, static_cast<long long>(from));
    if (got < 0) return false;
    if (static_cast<std::size_t>(got) != n) {
      errno = EIO;  // the input shrank since it was read
      return false;
    }
    out.Write(buffer.data(), n);
    from += n;
    size -= n;
  }
  return true;
}

std::string CutMark(std::uint64_t fullLength) { return " [... " + std::to_string(fullLength) + " octets]"; }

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
  fullLength = h.fullLength > h.length ? h.fullLength : h.length;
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
