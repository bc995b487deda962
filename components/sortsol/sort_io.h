#pragma once
// File access for the sort component: POSIX descriptors with every write,
// fsync and close checked, and temporary files that remove themselves
// unless kept. A short write, a full disk or a failing close must end the
// sort with an error, never with a truncated output that looks finished.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sortsol {

// An errno-carrying failure, kept by the first operation that failed.
struct IoStatus {
  int errorNumber = 0;
  bool ok() const { return errorNumber == 0; }
};

class FileWriter {
 public:
  explicit FileWriter(std::size_t bufferSize = std::size_t{1} << 20);
  ~FileWriter();
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  // Takes over an open descriptor (closed by Close() or the destructor).
  void Attach(int fd);
  void Write(const char* data, std::size_t size);
  void Write(const std::string& s) { Write(s.data(), s.size()); }
  bool Flush();
  // Flush, fsync, close; false if any of it or any earlier write failed.
  bool Finish();
  int fd() const { return fd_; }
  int errorNumber() const { return error_; }
  bool failed() const { return error_ != 0; }

 private:
  void WriteAll(const char* data, std::size_t size);

  int fd_ = -1;
  int error_ = 0;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
};

// Reads into the caller's buffer until it is full or the file ends;
// returns the bytes read, or -1 with errno set.
long long ReadFully(int fd, char* data, std::size_t size);

// A file created exclusively beside `near` (same folder, so that rename is
// atomic). Removed by the destructor unless Keep() was called.
class TempFile {
 public:
  TempFile() = default;
  ~TempFile();
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;

  // Opens for writing (and reading); false with errno set on failure.
  bool Create(const std::string& near, const char* tag);
  int ReleaseFd();  // the caller now owns the descriptor
  void Remove();
  void Keep() { path_.clear(); }
  const std::string& path() const { return path_; }
  int fd() const { return fd_; }

 private:
  std::string path_;
  int fd_ = -1;
};

// errno text for messages.
std::string ErrorText(int errorNumber);

}  // namespace sortsol
