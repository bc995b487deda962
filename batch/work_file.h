#pragma once
// Buffered reading and writing of the conversion's work files that remember
// their first failure. A full disk or a vanished folder must never pass for a
// finished run, so every write, flush and close is checked, and the caller
// asks Failed() before it trusts a file.
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/posix_file.h"

namespace orbal::batch {

class OutputFile {
 public:
  // Background hands full buffers to a writing thread, so that the system's
  // copy of a large file overlaps the work that produces the next buffer.
  enum class Writing { Inline, Background };

  explicit OutputFile(std::size_t bufferSize = std::size_t{1} << 16, Writing writing = Writing::Inline);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Truncates (Create) or appends (Append). False, with Failed() set, when the
  // file cannot be opened. Reopening forgets nothing: an earlier failure stays.
  bool Create(const std::string& path);
  bool Append(const std::string& path);
  // A file without a name in `folder`, gone once closed: lines that must
  // wait before they join another file (AppendTo).
  bool CreateScratch(const std::string& folder);
  // A file that takes the name `path` only at Commit(), so that a process
  // killed before leaves no file there that looks finished (and, where the
  // system allows it, no file at all). Closed without Commit(), it goes.
  bool CreatePending(const std::string& path);
  // Closes a pending file and gives it its name, replacing what stood there;
  // false, with Failed() set, when anything failed.
  bool Commit();
  // Writes everything this file holds to the end of `out` and closes this
  // one; false, with this file's Failed() set, when it cannot be read back
  // or failed before.
  bool AppendTo(OutputFile& out);

  void Write(std::string_view bytes);
  // The bytes followed by CR LF.
  void WriteLine(std::string_view bytes = {});

  // Hands the buffered bytes to the system; false once anything has failed.
  bool Flush();
  // Flushes and closes; false once anything has failed.
  bool Close();

  bool IsOpen() const { return writer_.fd() >= 0; }
  bool Failed() const { return errorNumber_ != 0; }
  // errno of the first failure, 0 when none.
  int ErrorNumber() const { return errorNumber_; }
  const std::string& Path() const { return path_; }

 private:
  bool Open(const std::string& path, int flags);
  bool OpenTemporary(const std::string& near, const char* tag, bool scratch, unsigned mode);
  void Fail(int errorNumber);
  void TakeWriterFailure();

  Writing writing_;
  FileWriter writer_;
  int errorNumber_ = 0;
  std::string path_;
  TempFile pending_;  // while a pending or scratch file is open
};

// True when the bytes hold nothing but CR, LF and more Ctrl-Z: what may
// follow a Ctrl-Z without anything being left out (old tools padded the end
// of a file with several).
bool NothingAfterEndOfText(std::string_view bytes);

// Reads a work file as text lines in large blocks. A line ends at LF; a CR
// just before the LF belongs to the line end. The first Ctrl-Z (0x1A) ends
// the text, as it does for a text file of the platform this format comes
// from; a last line without a line end is still a line. Of a line longer
// than a block and than maxLine, only its first maxLine bytes are held:
// a file of one endless line costs no more memory than a short one.
class LineReader {
 public:
  explicit LineReader(std::size_t blockSize = std::size_t{1} << 20, std::size_t maxLine = std::size_t{64} << 10);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  bool Open(const std::string& path);
  // The next line without its line end, valid until the next call; false at
  // the end of the text or on a read failure (see Failed()).
  bool Next(std::string_view& line);
  void Close();

  bool Failed() const { return errorNumber_ != 0; }
  int ErrorNumber() const { return errorNumber_; }
  // The length of the line last returned, which holds fewer bytes when it
  // was cut.
  std::size_t LineLength() const { return lineLength_; }
  // Bytes consumed so far and the file's size when opened, for progress.
  long long Consumed() const { return consumed_; }
  long long Size() const { return size_; }
  // True when a Ctrl-Z ended the text and more than line ends followed it.
  bool StoppedAtEndOfText() const { return stoppedEarly_; }

 private:
  bool Fill();
  // Adds bytes of a line cut by the end of a block, up to maxLine_ of them.
  void Carry(const char* bytes, std::size_t size);

  std::size_t maxLine_;
  int fd_ = -1;
  int errorNumber_ = 0;
  bool endOfText_ = false;
  bool finished_ = false;
  // The last line returned lives in carry_; the next call empties it.
  bool pendingClear_ = false;
  std::vector<char> block_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  // A line cut by the end of a block is gathered here; it keeps its capacity.
  std::string carry_;
  std::size_t carried_ = 0;  // bytes of that line so far, held or not
  char lastCarried_ = 0;
  std::size_t lineLength_ = 0;
  long long consumed_ = 0;
  long long size_ = 0;
  long long readTotal_ = 0;  // bytes read from the file so far
  bool stoppedEarly_ = false;
};

}  // namespace orbal::batch
