#pragma once
// TSortSol: the sort component that the batch conversion drives. It sorts a
// file of CR LF (or LF) records by a string key, stable and ascending by
// byte, drops every record whose key equals an earlier one, appends a log of
// the dropped records to a log file, and counts what it did. It accepts only
// the profile language that the conversion speaks (see Execute).
#include <cstdint>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sortsol {

// Values of TSortSol::Error after Execute(); 0 is success.
enum SortError : std::int32_t {
  kSortOk = 0,
  kSortBadProfile = 1,      // the profile is not one the component speaks
  kSortBadInput = 2,        // no input named, or it cannot be opened or read
  kSortOutputExists = 3,    // Override is false and the output exists
  kSortOutputFailed = 4,    // the output (or a temporary beside it) cannot be written
  kSortLogFailed = 5,       // the log file cannot be written
  kSortNoMemory = 6,        // memory for the sort buffers was refused
};

// The records of a finished sort's output, in order and without line ends,
// as they lie in the sort's own memory: a caller that would read the output
// file straight back takes them from here instead.
class SortedRecords {
 public:
  struct Span {
    std::uint32_t offset;
    std::uint32_t length;
  };
  SortedRecords(std::shared_ptr<const char> bytes, std::size_t size, std::vector<Span> records)
      : bytes_(std::move(bytes)), size_(size), records_(std::move(records)) {}

  std::size_t size() const { return records_.size(); }
  std::string_view operator[](std::size_t i) const {
    return {bytes_.get() + records_[i].offset, records_[i].length};
  }
  // Where record i starts in bytes().
  std::size_t offset(std::size_t i) const { return records_[i].offset; }
  // The bytes of the output file: every record followed by CR LF.
  std::string_view bytes() const { return {bytes_.get(), size_}; }

 private:
  std::shared_ptr<const char> bytes_;
  std::size_t size_;
  std::vector<Span> records_;
};

class TSortSol {
 public:
  // Properties, set before Execute(); names as the conversion uses them.
  bool Override = false;
  std::string InputFile;   // paths are bytes, as given
  std::string OutputFile;
  std::string Logfile;
  bool AppendLog = false;
  std::string Profile;     // the command text, CR LF-ended lines
  bool DeleteInput = false;
  // False for a work file that is rebuilt by every run: the output is then
  // put in place without waiting for the disk (a crash costs a rerun, never
  // a half-written file under the output's name, as the rename stays last).
  bool SyncOutput = true;
  // When the whole input is sorted in memory, keep the output's records
  // there after a successful Execute() (SortedOutput()). The output file is
  // written all the same.
  bool KeepSortedInMemory = false;

  // Runs the sort to completion. Profile must hold exactly the four
  // commands of the conversion (sort_profile.h); only the KEY's offset and
  // length may vary. Records end at LF, a CR before it belonging to the line
  // end; output records end with CR LF. The output is written beside
  // OutputFile and renamed into place once complete (and synced, unless
  // SyncOutput is false), and the log lines ("Ligne <n> : <record>", CR LF,
  // one per dropped record in key order) reach Logfile only then. On failure sets Error (a SortError) and
  // ErrorMsg, leaves no output and no temporary file, leaves Logfile as it
  // was, never deletes the input, and sets both counts to 0.
  void Execute();

  // Results of the last Execute().
  std::int64_t StatsRecordsProcessedLong = 0;
  std::int64_t StatsRecordsFilteredLong = 0;
  std::int32_t Error = 0;
  std::string ErrorMsg;

  // After a successful Execute() with KeepSortedInMemory: the output's
  // records, or null when the sort went through temporary files (or
  // failed). Kept until the next Execute() or ReleaseSortedOutput().
  std::shared_ptr<const SortedRecords> SortedOutput() const { return sorted_; }
  void ReleaseSortedOutput() { sorted_.reset(); }

  // Bytes of records held in memory before sorted runs go to temporary
  // files beside the output; tests make it small.
  std::size_t MemoryBudget = std::size_t{128} << 20;

 private:
  std::shared_ptr<const SortedRecords> sorted_;
};

}  // namespace sortsol
