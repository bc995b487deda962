#pragma once
// The sort's working parts, shared by the files that hold its stages: the
// reading of the input into chunks and runs (sort_read.cpp), the hand-over
// of the records to OnSorted (sort_hand_over.cpp), the merging of runs
// and the hand-over of the last merge's records (sort_merge.cpp,
// sort_block_stream.h). TSortSol::Execute (sort_sol.cpp) drives them.
//
// How the component reads its input: a record is the bytes up to an LF; a
// CR just before that LF belongs to the line end, while a CR anywhere else
// (a lone CR inside a line, or at the very end of the file) is data and goes
// to the output unchanged. A last line without LF is a record. Every output
// record ends with CR LF.
//
// Records are sorted by key (sort_key.h), ties in input order; the first
// record of a group of equal keys is kept, the later ones are dropped and
// logged (sort_log.h).
//
// Memory: the input is read in chunks whose record bytes plus sort items
// stay within MemoryBudget. An input that fits in one chunk is sorted and
// written at once; a larger one becomes sorted runs in temporary files
// beside the output, merged at the end. A record longer than a chunk is
// never held whole: its head (enough for its key) makes a run of its own,
// and the output copies the rest from the input, which must then be a
// regular file. When OnSorted takes the records of an input sorted at once,
// or those of the last merge, they pass through a few blocks of megabytes
// on their way to the output. An input with a record longer than a chunk is
// not handed over.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "components/sortsol/sort_io.h"
#include "components/sortsol/sort_key.h"
#include "components/sortsol/sort_log.h"
#include "components/sortsol/sort_profile.h"
#include "components/sortsol/sort_sol.h"

namespace sortsol {

// How far ahead the output loop asks for the records it will copy: sorted
// order visits the chunk at random, and each record is a cache miss.
inline constexpr std::size_t kPrefetchDistance = 16;

// Receives records in key order, writes the first of each key to the output
// and the others to the log.
class DedupSink {
 public:
  DedupSink(const KeyCodec& codec, FileWriter& out, LogSpool& log, int inputFd, const std::string& inputPath)
      : codec_(codec), out_(out), log_(log), inputFd_(inputFd), inputPath_(inputPath) {}

  // A long record comes as its head and its full length: the output gets
  // the rest from the input, the log the head alone.
  bool Add(const char* record, std::size_t length, std::uint64_t position, std::size_t fullLength = 0) {
    if (Repeats(record, length)) return log_.Add(position, record, length, fullLength);
    out_.Write(record, length);
    if (fullLength > length && !CopyFromInput(inputFd_, position + length, fullLength - length, out_, tail_)) {
      readError_ = errno;
      return false;
    }
    out_.Write("\r\n", 2);
    return true;
  }
  // Why Add() failed.
  SortFailure failure() const {
    if (readError_ != 0) return {kSortBadInput, Describe("cannot read input file", inputPath_, readError_)};
    return {kSortOutputFailed, log_.failure()};
  }

  // Counts the record; true when its key equals the one before, so that it
  // is dropped, false when it goes to the output.
  bool Repeats(const char* record, std::size_t length) {
    ++processed_;
    const std::string_view key = codec_.Key(record, length);
    if (havePrevious_ && key == previous_) {
      ++filtered_;
      return true;
    }
    previous_.assign(key);
    havePrevious_ = true;
    return false;
  }

  std::int64_t processed() const { return processed_; }
  std::int64_t filtered() const { return filtered_; }

 private:
  const KeyCodec& codec_;
  FileWriter& out_;
  LogSpool& log_;
  int inputFd_;
  const std::string& inputPath_;
  std::vector<char> tail_;  // the buffer of long records' copies
  int readError_ = 0;
  std::string previous_;
  bool havePrevious_ = false;
  std::int64_t processed_ = 0;
  std::int64_t filtered_ = 0;
};

// A record of the output in a block of memory: where it starts, its length
// without the line end.
struct Span {
  std::uint32_t offset;
  std::uint32_t length;
};

class BlockStream;

class Sorter {
 public:
  Sorter(const TSortSol& props, SortSettings settings) : p_(props), codec_(settings) {}

  bool Run(SortFailure* failure, std::int64_t* processed, std::int64_t* filtered);
  bool leftAfterCtrlZ() const { return leftAfterCtrlZ_; }
  void Stage(const char* stage) const {
    if (p_.OnStage) p_.OnStage(stage);
  }

 private:
  bool ReadChunks(int inputFd, SortFailure* failure);
  // With StopAtCtrlZ, ends the input at the first Ctrl-Z among the bytes
  // chunk_[from, *filled) just read: *filled stops there and *eof is set.
  // What follows is read (past the chunk in small blocks, never kept) only
  // to tell line ends from something left out. False on a read error.
  bool CutAtCtrlZ(int inputFd, std::size_t from, std::size_t* filled, bool* eof, SortFailure* failure);
  // Reads on to the end of a line that fills the chunk and writes its head,
  // with its full length, as a run of its own: the output copies the rest
  // from the input. The chunk then holds what followed the line, and no
  // more than the chunk and the head is ever held.
  bool SetLongRecordAside(int inputFd, std::size_t* filled, bool* eof, SortFailure* failure);
  // Emitting hops through the input in key order: fetch a record a few
  // places ahead so that it is in cache when its turn comes.
  void PrefetchAhead(const char* base, std::size_t i) const {
    if (i + kPrefetchDistance >= items_.size()) return;
    const SortItem& ahead = items_[i + kPrefetchDistance];
    __builtin_prefetch(base + ahead.offset);
    __builtin_prefetch(base + ahead.offset + ahead.length);
  }
  bool EmitInMemory(SortFailure* failure);
  // nullopt, with nothing done, when no thread can be had.
  std::optional<bool> HandOver(SortFailure* failure);
  bool EmitBlocks(SortFailure* failure, BlockStream& stream);
  bool WriteRun(SortFailure* failure);
  // A new run beside the output, `w` attached to it.
  bool CreateRun(TempFile& run, FileWriter& w, SortFailure* failure) const;
  // Flushes what `w` wrote to `run` and rewinds the run for reading back.
  static bool RewindRun(TempFile& run, FileWriter& w, SortFailure* failure);
  bool MergeRuns(std::vector<TempFile> runs, SortFailure* failure);
  // The last merge on a thread of its own, its records handed to OnSorted
  // on this one while they go to the output; nullopt, with nothing done,
  // when no thread can be had.
  std::optional<bool> MergeHandOver(std::vector<TempFile>& runs, std::size_t bufferSize, SortFailure* failure);
  // Runs `produce(stream, &failure)` on a thread of its own, which fills a
  // BlockStream of the output's records, while OnSorted reads them on this
  // one; nullopt, with nothing done, when no thread can be had.
  template <typename Produce>
  std::optional<bool> HandOverThrough(std::uint64_t upperBound, Produce produce, SortFailure* failure);
  template <typename Emit>
  bool Merge(std::vector<TempFile>& runs, std::size_t bufferSize, Emit emit, SortFailure* failure);

  const TSortSol& p_;
  KeyCodec codec_;

  ByteBuffer chunk_;
  std::vector<SortItem> items_;
  std::vector<SortItem> scratch_;
  std::uint64_t chunkPosition_ = 0;  // input offset of chunk_[0]
  bool wholeInputInChunk_ = false;
  bool leftAfterCtrlZ_ = false;
  bool inputIsFile_ = false;    // a regular file, which a long record's copy reads again
  bool longRecords_ = false;    // a run holds the head of a record longer than a chunk
  std::uint64_t runBytes_ = 0;  // the output's size, were no record of the runs dropped
  std::vector<TempFile> runs_;

  std::vector<std::uint32_t> lineStarts_;  // of the input, when handed over

  TempFile output_;
  FileWriter outWriter_;
  std::unique_ptr<LogSpool> log_;
  std::unique_ptr<DedupSink> sink_;
};

// Joins a helper thread on every way out, exceptions included.
struct JoinOnExit {
  std::thread thread;
  ~JoinOnExit() {
    if (thread.joinable()) thread.join();
  }
};

}  // namespace sortsol
