#pragma once
// File access for the sort component, on the project's checked writes and
// temporary files (base/posix_file.h): reads that fill a buffer, and the
// records of the sort's temporary files.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/posix_file.h"

namespace sortsol {

using orbal::FileWriter;
using orbal::FolderOf;
using orbal::kMovingTag;
using orbal::RemoveFilesOfDeadProcesses;
using orbal::TempFile;

// A byte buffer that grows without zeroing: read() overwrites it anyway, and
// zeroing a buffer the size of the input costs as much as reading it.
class ByteBuffer {
 public:
  ByteBuffer() = default;
  ~ByteBuffer();
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  char* data() { return bytes_; }
  const char* data() const { return bytes_; }
  std::size_t size() const { return size_; }
  // Keeps the first min(size, n) bytes; bytes past them are unset. Throws
  // std::bad_alloc when the memory is refused.
  void resize(std::size_t n);
  // The bytes, handed over with the means to free them; the buffer is empty.
  std::shared_ptr<char> Release();

 private:
  char* bytes_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Reads into the caller's buffer until it is full or the file ends;
// returns the bytes read, or -1 with errno set.
long long ReadFully(int fd, char* data, std::size_t size);
// The same from `offset`, leaving the file position alone.
long long PreadFully(int fd, char* data, std::size_t size, long long offset);

// The tags of the component's temporary files: the output being written, a
// sorted run, the dropped records, and a name taken for the moment of a
// rename (kMovingTag, from base).
inline constexpr const char* kOutputTag = "sorting";
inline constexpr const char* kRunTag = "sortrun";
inline constexpr const char* kLogTag = "sortlog";

// errno text for messages.
std::string ErrorText(int errorNumber);
// `what "path": errno text`.
std::string Describe(const std::string& what, const std::string& path, int errorNumber);

// Why a sort failed: a TSortSol error code and its message.
struct SortFailure {
  std::int32_t code = 0;
  std::string message;
};

// Records in the component's temporary files (sorted runs, dropped
// records): a header, then the record's bytes without line end. A record
// too long for the memory budget keeps only its head there; the rest is
// read again from the input when the output needs it.
struct RecordHeader {
  std::uint32_t length;      // bytes that follow
  std::uint32_t fullLength;  // the record's length, when more than `length`; else 0
  std::uint64_t position;    // byte offset of the record in the input
};
static_assert(sizeof(RecordHeader) == 16);

void WriteRecord(FileWriter& out, std::uint64_t position, const char* data, std::size_t length,
                 std::size_t fullLength = 0);

// Appends input[from, from + size) to `out` through a buffer of its own:
// the part of a long record that was not kept. False, with errno set, when
// the input cannot be read or ends before.
bool CopyFromInput(int inputFd, std::uint64_t from, std::uint64_t size, FileWriter& out, std::vector<char>& buffer);

// Appends the rest of file `fromFd`, from its offset on, to `toFd` at its
// offset: the kernel copies from file to file where it can, else (a pipe,
// another file system) through a buffer. False on failure, with *error the
// errno of the write, or minus that of the read.
bool CopyRest(int fromFd, int toFd, int* error);

// How a long record's copy in the log ends, after its head. Every copy of
// a record meant for a reader (the log of dropped records, the report's
// entries) stops after kCopiedRecordBytes and ends so: a few huge lines
// must not make a huge log.
inline constexpr std::size_t kCopiedRecordBytes = 4096;
std::string CutMark(std::uint64_t fullLength);

// Reads such records back in order from the start of the file.
class RecordReader {
 public:
  // What the reader does with the file's bytes once they are in its buffer.
  enum class Done {
    Keep,
    // A temporary file read once: the bytes read are cut out of it
    // (a hole punched), so that their pages go back to the system at
    // once. The outputs written meanwhile take those pages again, where
    // fresh ones can cost the system more (a virtual machine that gives
    // free memory back to its host), and pages not yet written to the
    // disk never are.
    Discard,
  };
  RecordReader(int fd, std::size_t bufferSize, Done done = Done::Keep);  // takes the descriptor
  ~RecordReader();
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;

  // Loads the next record; false at the end, or on error (error() != 0; a
  // file cut inside a record is an error). The previous record's bytes are
  // invalid afterwards.
  bool Next();
  int error() const { return error_; }

  const char* data = nullptr;
  std::size_t length = 0;
  std::size_t fullLength = 0;  // length, or more for the head of a long record
  std::uint64_t position = 0;

 private:
  bool Ensure(std::size_t n);
  void DiscardRead();

  int fd_;
  Done done_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0, end_ = 0, consumed_ = 0;
  std::uint64_t read_ = 0;       // bytes of the file read so far
  std::uint64_t discarded_ = 0;  // bytes of the file cut out so far
  int error_ = 0;
};

}  // namespace sortsol
