#pragma once
// The log of dropped records: "Ligne <n> : <record>" and CR LF for each, in
// key order, n being the record's 1-based line number in the input. A
// record longer than kCopiedRecordBytes shows its head and a mark.
//
// Dropped records wait in a temporary file beside the output until the
// output is complete, so that a failed sort adds nothing to the log file.
// They are kept with their byte offset in the input; the line numbers are
// counted only at the end, for the dropped records alone, so that the sort
// itself never carries a line number per record.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "components/sortsol/sort_io.h"
#include "components/sortsol/sort_sol.h"

namespace sortsol {

class LogSpool {
 public:
  explicit LogSpool(std::string near) : near_(std::move(near)) {}
  ~LogSpool() { Rollback(); }

  // A long record comes as its head (length bytes) and its fullLength. Its
  // log line holds at most kCopiedRecordBytes of it, then CutMark().
  bool Add(std::uint64_t inputPosition, const char* record, std::size_t length, std::size_t fullLength = 0);
  bool failed() const { return writer_.failed(); }
  std::string failure() const;

  // Writes the log lines to `path`, after its content (append) or in place
  // of it. Line numbers are counted in `wholeInput` when the input is still
  // in memory, else by reading `inputPath` again. The log file stays open
  // so that Rollback() can take the lines out again if the output cannot
  // be put in place.
  // With sync false the log file is not waited for on the disk.
  bool Commit(const std::string& path, bool append, std::string_view wholeInput, const std::string& inputPath,
              SortFailure* failure, bool sync = true);
  // Numbers the lines ahead of Commit() from where each line of the input
  // starts, in input order (line n starts at lineStarts[n - 1]); nothing
  // may be added afterwards.
  void NumberLines(const std::vector<std::uint32_t>& lineStarts);
  // The same by reading the input file again; false, with *failure set,
  // when it cannot be read.
  bool NumberLinesOf(const std::string& inputPath, SortFailure* failure);
  // Once the lines are numbered, writes the log lines ahead of Commit()
  // into a temporary file beside the output, which Commit() then copies:
  // a large log is made while the caller still reads the sorted records,
  // not after. False, with *failure set, when it cannot be written.
  bool Format(SortFailure* failure);
  void Rollback();
  void Close();

 private:
  bool Open();
  bool LineNumbers(std::string_view wholeInput, const std::string& inputPath, SortFailure* failure);
  // Writes the log lines from the spool to `out`.
  bool WriteLines(FileWriter& out, SortFailure* failure);

  std::string near_;
  TempFile file_;
  FileWriter writer_;
  TempFile formatted_;                    // the log lines, when made ahead
  std::vector<std::uint64_t> positions_;  // sorted by Commit
  std::vector<std::uint64_t> lines_;      // line of positions_[i]
  bool counted_ = false;                  // lines_ is complete
  int logFd_ = -1;
  off_t truncateTo_ = -1;
};

}  // namespace sortsol
