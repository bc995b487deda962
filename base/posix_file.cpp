#include "base/posix_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace orbal {

int WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno != 0 ? errno : EIO;
    }
    // A write that takes nothing would loop forever; a regular file does
    // that when it has no room left, so no room is what it reports.
    if (n == 0) return ENOSPC;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

// The bytes in the hands of the writing thread: its own buffer, swapped
// with the owner's when handed over, or the caller's bytes in place. The
// owner waits for the thread to be idle before it hands more, so the bytes
// reach the file in order and at most two buffers exist.
struct FileWriter::Background {
  std::mutex mutex;
  std::condition_variable work;
  std::condition_variable idle;
  std::vector<char> buffer;
  const char* inPlace = nullptr;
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
        const int e = WriteAll(fd, inPlace ? inPlace : buffer.data(), size);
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
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  used_ = 0;
  error_ = fd < 0 ? EBADF : 0;
  if (background && fd >= 0) background_ = std::make_unique<Background>(fd, buffer_.size());
}

void FileWriter::WriteNow(const char* data, std::size_t size) {
  if (error_ == 0 && size > 0) error_ = WriteAll(fd_, data, size);
}

// Waits for the thread to be idle, then hands it the buffer (inPlace null)
// or the caller's bytes.
void FileWriter::Hand(const char* inPlace, std::size_t size) {
  std::unique_lock<std::mutex> lock(background_->mutex);
  background_->idle.wait(lock, [this] { return !background_->pending; });
  if (background_->error != 0) {
    error_ = background_->error;
    return;
  }
  if (!inPlace) buffer_.swap(background_->buffer);
  background_->inPlace = inPlace;
  background_->size = size;
  background_->pending = true;
  lock.unlock();
  background_->work.notify_one();
}

void FileWriter::Drain() {
  const std::size_t size = used_;
  used_ = 0;
  if (error_ != 0 || size == 0) return;
  if (background_)
    Hand(nullptr, size);
  else
    WriteNow(buffer_.data(), size);
}

void FileWriter::WriteInPlace(const char* data, std::size_t size) {
  if (used_ > 0) Drain();
  if (error_ != 0 || size == 0) return;
  if (background_)
    Hand(data, size);
  else
    WriteNow(data, size);
}

void FileWriter::Wait() {
  if (!background_) return;
  std::unique_lock<std::mutex> lock(background_->mutex);
  background_->idle.wait(lock, [this] { return !background_->pending; });
  if (error_ == 0) error_ = background_->error;
}

void FileWriter::Write(const char* data, std::size_t size) {
  // An empty line's bytes may be a null pointer, which memcpy must not see.
  if (error_ != 0 || size == 0) return;
  if (used_ + size > buffer_.size()) {
    Drain();
    if (size >= buffer_.size()) {
      Wait();
      WriteNow(data, size);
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
    // close() is where some file systems report a write they could not
    // carry out.
    if (::close(fd_) != 0 && errno != EINTR && error_ == 0) error_ = errno;
    fd_ = -1;
  }
  return error_ == 0;
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

void SyncFolderOf(const std::string& path) {
  const int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;
  ::fsync(folder);
  ::close(folder);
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

// Closes `fd`; on failure the errno of it, restored after `undo` ran.
bool CloseOrUndo(int fd, const std::string& undo) {
  if (::close(fd) == 0 || errno == EINTR) return true;
  const int e = errno;
  ::unlink(undo.c_str());
  errno = e;
  return false;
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

bool TempFile::Create(const std::string& near, const char* tag, bool scratch, unsigned mode) {
  Remove();
  label_ = near + "." + tag + "-*";
  // The mode goes under the umask: with 0666 the file ends up with the
  // permissions of a file the user created, not mkstemp's private 0600.
  if (UnnamedFilesCanBeNamed()) {
    do {
      fd_ = ::open(FolderOf(near).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ >= 0) return true;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = UniqueName(near, tag);
    fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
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
  const int fd = std::exchange(fd_, -1);
  if (named_.empty()) {
    // An unnamed file cannot replace a name: it takes a name of its own
    // first, for the moment of the rename.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return CloseOrUndo(fd, path);
    const int refused = errno;
    std::string name = UniqueName(path, kMovingTag);
    if (refused != EEXIST || ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      const int e = refused != EEXIST ? refused : errno;
      ::close(fd);
      errno = e;
      return false;
    }
    named_ = std::move(name);
  }
  // Closed before the rename, so that a write the file system reports only
  // at close leaves what stood at `path` alone.
  if (!CloseOrUndo(fd, named_)) {
    named_.clear();
    return false;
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

}  // namespace orbal
