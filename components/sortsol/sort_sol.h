#pragma once
// TSortSol: the sort component that the batch conversion drives. It sorts a
// file of CR LF (or LF) records by a string key, stable and ascending by
// byte, drops every record whose key equals an earlier one, appends a log of
// the dropped records to a log file, and counts what it did. It accepts only
// the profile language that the conversion speaks (see Execute).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace sortsol {

// Values of TSortSol::Error after Execute(); 0 is success.
enum SortError : std::int32_t {
  kSortOk = 0,
  kSortBadProfile = 1,    // the profile is not one the component speaks
  kSortBadInput = 2,      // no input named, or it cannot be opened or read
  kSortOutputExists = 3,  // Override is false and the output exists
  kSortOutputFailed = 4,  // the output (or a temporary beside it) cannot be written
  kSortLogFailed = 5,     // the log file cannot be written
  kSortNoMemory = 6,      // memory for the sort buffers was refused
};

// The output's records, handed over in order while the component still
// writes them (TSortSol::OnSorted).
class SortedStream {
 public:
  virtual ~SortedStream() = default;
  // The next record of the output, without its line end; waits until the
  // component has put it in place. The bytes stay valid until OnSorted
  // returns. False after the last record, and when the component stopped
  // early (Execute() then fails).
  virtual bool Next(std::string_view& record) = 0;
  // The size of the output file, every record with its CR LF: exact once
  // Next() has returned false, an upper bound before.
  virtual std::uint64_t OutputBytes() const = 0;
};

class TSortSol {
 public:
  // Properties, set before Execute(); names as the conversion uses them.
  bool Override = false;
  std::string InputFile;  // paths are bytes, as given
  std::string OutputFile;
  std::string Logfile;
  bool AppendLog = false;
  std::string Profile;  // the command text, CR LF-ended lines
  bool DeleteInput = false;
  // False for a work file that every run rebuilds: the output (and the log)
  // are then put in place without waiting for the disk. A crash of the
  // machine may leave them short, and the run must be done again.
  bool SyncOutput = true;
  // Called by Execute() on the caller's thread when the whole input was
  // sorted in memory, while another thread puts the output's records in
  // order and writes them: what the caller does with the records overlaps
  // the writing, and it reads them from memory rather than from the output
  // file. Execute() finishes once it returns, and may still fail (the output
  // or the log could not be written): the caller must then discard what it
  // made of the records. Not called when the input went through temporary
  // runs, nor when the sort failed before its records were in order.
  std::function<void(SortedStream&)> OnSorted;
  // The first Ctrl-Z (0x1A) ends the input, as it ends a text file on the
  // platform the conversion's files come from: the bytes before it on its
  // line make the last record, and nothing after it is read as records.
  bool StopAtCtrlZ = false;
  // Told on the thread of Execute() as the sort enters each of its stages:
  // "read" (input into memory), "sort" (a chunk put in order), "runs" (a
  // sorted chunk to a temporary file), "merge" (the runs into the output),
  // "output" (an input sorted at once to the output, OnSorted included),
  // "log" (the dropped records to the log). For a benchmark's account of
  // where the time goes; unset, nothing is told.
  std::function<void(const char* stage)> OnStage;

  // Runs the sort to completion. Profile must hold exactly the four
  // commands of the conversion (sort_profile.h); only the KEY's offset and
  // length may vary. Records end at LF, a CR before it belonging to the line
  // end; output records end with CR LF. The output is written beside
  // OutputFile and renamed into place once complete (and synced, unless
  // SyncOutput is false), and the log lines ("Ligne <n> : <record>", CR LF,
  // one per dropped record in key order) reach Logfile only then. On
  // failure sets Error (a SortError) and ErrorMsg, leaves no output and no
  // temporary file, leaves Logfile as it was, never deletes the input, and
  // sets both counts to 0.
  void Execute();

  // Results of the last Execute().
  std::int64_t StatsRecordsProcessedLong = 0;
  std::int64_t StatsRecordsFilteredLong = 0;
  std::int32_t Error = 0;
  std::string ErrorMsg;
  // With StopAtCtrlZ: a Ctrl-Z ended the input and something other than
  // line ends (CR, LF) followed it, which was left out.
  bool StatsLeftAfterCtrlZ = false;

  // Bytes of records held in memory before sorted runs go to temporary
  // files beside the output; tests make it small.
  std::size_t MemoryBudget = std::size_t{128} << 20;
};

}  // namespace sortsol
