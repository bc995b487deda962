#pragma once
// POSIX files for every layer. A short write, a full disk or a failing close
// must end the work with an error, never with a truncated file that looks
// finished; and a process killed while it writes must leave nothing behind
// that a later run could take for a finished file.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orbal {

// 0 once every byte is written, else the errno of the failure.
int WriteAll(int fd, const char* data, std::size_t size);
inline int WriteAll(int fd, std::string_view bytes) { return WriteAll(fd, bytes.data(), bytes.size()); }

// Buffered writes to a descriptor it owns, which remember their first
// failure: after it, nothing more is written rather than written after a gap.
// In the background, full buffers go to a thread that writes them while the
// caller fills the other one; a failure shows on a later call.
class FileWriter {
 public:
  explicit FileWriter(std::size_t bufferSize = std::size_t{1} << 20);
  ~FileWriter();
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  // Takes over an open descriptor (closed by Finish() or the destructor).
  void Attach(int fd, bool background = false);
  void Write(const char* data, std::size_t size);
  void Write(std::string_view bytes) { Write(bytes.data(), bytes.size()); }
  // Writes bytes without copying them: they must stay unchanged until the
  // next Flush() or Finish(). In the background the thread writes them
  // while the caller goes on.
  void WriteInPlace(const char* data, std::size_t size);
  bool Flush();
  // Flush, fsync (unless sync is false), close; false if any of it or any
  // earlier write failed.
  bool Finish(bool sync = true);
  int fd() const { return fd_; }
  int errorNumber() const { return error_; }
  bool failed() const { return error_ != 0; }

 private:
  struct Background;
  void WriteNow(const char* data, std::size_t size);
  void Drain();
  void Hand(const char* inPlace, std::size_t size);
  void Wait();

  int fd_ = -1;
  int error_ = 0;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
  std::unique_ptr<Background> background_;
};

// The folder part of a path ("." for a bare name).
std::string FolderOf(const std::string& path);
// Makes a rename in the folder of `path` durable: the rename is only once the
// folder's entry is.
void SyncFolderOf(const std::string& path);

// The tag of the name an unnamed file takes for the moment of its rename.
inline constexpr const char* kMovingTag = "moving";

// A file beside `near` (same folder, so that it can take its place
// atomically). Where the system allows it the file has no name at all, so
// that a process killed meanwhile leaves nothing behind; elsewhere it is
// named `near.tag-<pid>-<n>`. Closed (and a named one removed) by the
// destructor unless MoveTo() gave it its final name.
class TempFile {
 public:
  TempFile() = default;
  ~TempFile();
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;

  // Opens for writing (and reading) with `mode` under the umask; false with
  // errno set on failure. A scratch file is never to be named: one that got
  // a name loses it at once.
  bool Create(const std::string& near, const char* tag, bool scratch = false, unsigned mode = 0666);
  // Closes the file and gives it the name `path`, replacing what stood
  // there in one step; false with errno set on failure, when nothing
  // changed at `path`.
  bool MoveTo(const std::string& path);
  void Remove();
  // The name for messages: the file's, or the pattern such names follow.
  const std::string& path() const { return label_; }
  int fd() const { return fd_; }

 private:
  std::string named_;  // the file's name while it has one of its own
  std::string label_;
  int fd_ = -1;
};

// Removes the files `near.tag-<pid>-*` beside `near` of processes that no
// longer run: what a process killed on a system without unnamed files, or in
// the moment of a rename, left.
void RemoveFilesOfDeadProcesses(const std::string& near, const char* tag);

}  // namespace orbal
