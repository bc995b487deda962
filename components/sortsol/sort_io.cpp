#include "components/sortsol/sort_io.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace sortsol {

namespace {

// From this size on, a buffer is asked for in huge pages: the input's chunk
// is touched once, page by page, and a fault for every 4 KiB of it costs
// system time that a fault for every 2 MiB does not.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kHugeFrom = 4 * kHugePage;

char* Allocate(std::size_t n) {
  void* bytes = nullptr;
  if (n >= kHugeFrom) {
    const std::size_t rounded = (n + kHugePage - 1) / kHugePage * kHugePage;
    bytes = std::aligned_alloc(kHugePage, rounded);
    // Only a hint: where it is refused, the pages are the usual ones.
    if (bytes) ::madvise(bytes, rounded, MADV_HUGEPAGE);
  } else {
    bytes = std::malloc(n);
  }
  if (!bytes) throw std::bad_alloc();
  return static_cast<char*>(bytes);
}

}  // namespace

ByteBuffer::~ByteBuffer() { std::free(bytes_); }

void ByteBuffer::resize(std::size_t n) {
  if (n > capacity_) {
    char* grown = Allocate(n);
    if (size_ > 0) std::memcpy(grown, bytes_, size_);
    std::free(bytes_);
    bytes_ = grown;
    capacity_ = n;
  }
  size_ = n;
}

std::shared_ptr<char> ByteBuffer::Release() {
  std::shared_ptr<char> bytes(bytes_, [](char* p) { std::free(p); });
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

bool CopyRest(int fromFd, int toFd, int* error) {
  for (;;) {
    const ssize_t n = ::copy_file_range(fromFd, nullptr, toFd, nullptr, std::size_t{64} << 20, 0);
    if (n > 0) continue;
    if (n == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
      *error = errno;
      return false;
    }
    break;  // the buffer, then, from where the kernel stopped
  }
  std::vector<char> block(std::size_t{1} << 20);
  for (;;) {
    const long long got = ReadFully(fromFd, block.data(), block.size());
    if (got < 0) {
      *error = -errno;
      return false;
    }
    if (got == 0) return true;
    for (long long done = 0; done < got;) {
      const ssize_t w = ::write(toFd, block.data() + done, static_cast<std::size_t>(got - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        *error = w < 0 ? errno : EIO;
        return false;
      }
      done += w;
    }
  }
}

std::string CutMark(std::uint64_t fullLength) { return " [... " + std::to_string(fullLength) + " octets]"; }

RecordReader::RecordReader(int fd, std::size_t bufferSize, Done done) : fd_(fd), done_(done), buffer_(bufferSize) {}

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
  read_ += static_cast<std::uint64_t>(got);
  if (done_ == Done::Discard) DiscardRead();
  return end_ >= n;
}

void RecordReader::DiscardRead() {
  // Whole pages only: a page cut in part would be written to, not freed.
  constexpr std::uint64_t kPage = 4096;
  const std::uint64_t upTo = read_ / kPage * kPage;
  if (upTo <= discarded_) return;
  if (::fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(discarded_),
                  static_cast<off_t>(upTo - discarded_)) != 0) {
    done_ = Done::Keep;  // a file system without holes: the pages go with the file
    return;
  }
  discarded_ = upTo;
}

}  // namespace sortsol
