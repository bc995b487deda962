#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <queue>
#include <vector>

#include "components/sortsol/sort_block_stream.h"
#include "components/sortsol/sorter.h"

// Sorted runs: written beside the output, read back and merged into the
// output, in passes of longer runs when there are too many for one; the
// last pass may hand its records to OnSorted (sort_block_stream.h).

namespace sortsol {
namespace {

// Runs merged at once. A pass costs a write and a read of every record, so
// a national year's runs (some two dozen at the default budget) merge in
// one; each run's buffer is then still megabytes.
constexpr std::size_t kFanIn = 64;
constexpr std::size_t kMinMergeBuffer = 64 * 1024;  // per run while merging

// A sorted run being read back during a merge, with the packed key of its
// current record.
struct RunCursor {
  RunCursor(int fd, std::size_t bufferSize) : reader(fd, bufferSize, RecordReader::Done::Discard) {}
  bool Next(const KeyCodec& codec) {
    if (!reader.Next()) return false;
    key = codec.Pack(reader.data, reader.length);
    return true;
  }
  RecordReader reader;
  PackedKey key;
};

}  // namespace

bool Sorter::CreateRun(TempFile& run, FileWriter& w, SortFailure* failure) const {
  if (!run.Create(p_.OutputFile, kRunTag, true)) {
    *failure = {kSortOutputFailed, Describe("cannot create temporary file beside", p_.OutputFile, errno)};
    return false;
  }
  w.Attach(::dup(run.fd()));
  return true;
}

bool Sorter::RewindRun(TempFile& run, FileWriter& w, SortFailure* failure) {
  // Runs are read back by this process and removed: no fsync needed.
  if (!w.Flush() || ::lseek(run.fd(), 0, SEEK_SET) < 0) {
    *failure = {kSortOutputFailed,
                Describe("cannot write temporary file", run.path(), w.failed() ? w.errorNumber() : errno)};
    return false;
  }
  return true;
}

template <typename Emit>
bool Sorter::Merge(std::vector<TempFile>& runs, std::size_t bufferSize, Emit emit, SortFailure* failure) {
  std::vector<std::unique_ptr<RunCursor>> cursors;
  for (TempFile& r : runs) cursors.push_back(std::make_unique<RunCursor>(::dup(r.fd()), bufferSize));
  // Runs hold disjoint stretches of the input, so input positions order
  // ties across runs exactly as within one.
  auto greater = [this, &cursors](std::size_t a, std::size_t b) {
    const RecordReader& x = cursors[a]->reader;
    const RecordReader& y = cursors[b]->reader;
    if (const int c = ComparePacked(cursors[a]->key, cursors[b]->key)) return c > 0;
    if (const int c = codec_.CompareRest(x.data, x.length, y.data, y.length)) return c > 0;
    return x.position > y.position;
  };
  std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(greater)> heap(greater);
  auto advance = [&](std::size_t i) {
    if (cursors[i]->Next(codec_)) {
      heap.push(i);
      return true;
    }
    return cursors[i]->reader.error() == 0;
  };
  bool ok = true;
  for (std::size_t i = 0; i < cursors.size() && ok; ++i) ok = advance(i);
  while (ok && !heap.empty()) {
    const std::size_t i = heap.top();
    heap.pop();
    ok = emit(cursors[i]->reader) && advance(i);
  }
  if (!ok && failure->code == kSortOk)
    *failure = {kSortOutputFailed, "cannot read back a temporary run beside \"" + p_.OutputFile + "\""};
  return ok;
}

bool Sorter::MergeRuns(std::vector<TempFile> runs, SortFailure* failure) {
  const std::size_t budget = std::max<std::size_t>(p_.MemoryBudget, 64);
  const std::size_t bufferSize = std::max(kMinMergeBuffer, budget / (std::min(runs.size(), kFanIn) + 1));
  // Too many runs for one pass (a small budget on a large input): merge
  // them in groups into longer runs first.
  while (runs.size() > kFanIn) {
    std::vector<TempFile> next;
    for (std::size_t first = 0; first < runs.size(); first += kFanIn) {
      std::vector<TempFile> group;
      for (std::size_t i = first; i < std::min(first + kFanIn, runs.size()); ++i) group.push_back(std::move(runs[i]));
      TempFile merged;
      FileWriter w;
      if (!CreateRun(merged, w, failure)) return false;
      auto copy = [&w, &merged, failure](const RecordReader& r) {
        WriteRecord(w, r.position, r.data, r.length, r.fullLength);
        if (w.failed())
          *failure = {kSortOutputFailed, Describe("cannot write temporary file", merged.path(), w.errorNumber())};
        return !w.failed();
      };
      if (!Merge(group, bufferSize, copy, failure)) return false;
      if (!RewindRun(merged, w, failure)) return false;
      next.push_back(std::move(merged));
    }
    runs = std::move(next);
  }
  if (p_.OnSorted && !longRecords_)
    if (const std::optional<bool> handed = MergeHandOver(runs, bufferSize, failure)) return *handed;
  auto emit = [this, failure](const RecordReader& r) {
    if (!sink_->Add(r.data, r.length, r.position, r.fullLength)) {
      *failure = sink_->failure();
      return false;
    }
    if (outWriter_.failed()) {
      *failure = {kSortOutputFailed, Describe("cannot write output file", p_.OutputFile, outWriter_.errorNumber())};
      return false;
    }
    return true;
  };
  return Merge(runs, bufferSize, emit, failure);
}

std::optional<bool> Sorter::MergeHandOver(std::vector<TempFile>& runs, std::size_t bufferSize, SortFailure* failure) {
  // With no thread, the plain merge, and no hand-over.
  return HandOverThrough(
      runBytes_,
      [&](BlockStream& stream, SortFailure* mergeFailure) {
        auto emit = [this, &stream, mergeFailure](const RecordReader& r) {
          if (sink_->Repeats(r.data, r.length)) {
            if (log_->Add(r.position, r.data, r.length)) return true;
            *mergeFailure = {kSortOutputFailed, log_->failure()};
            return false;
          }
          stream.Add(r.data, r.length, outWriter_);
          if (!outWriter_.failed()) return true;
          *mergeFailure = {kSortOutputFailed,
                           Describe("cannot write output file", p_.OutputFile, outWriter_.errorNumber())};
          return false;
        };
        if (!Merge(runs, bufferSize, emit, mergeFailure)) return false;
        stream.Finish(outWriter_);
        // The reader of the records is the slower: the log's lines are
        // numbered and made meanwhile.
        return p_.Logfile.empty() || (log_->NumberLinesOf(p_.InputFile, mergeFailure) && log_->Format(mergeFailure));
      },
      failure);
}

}  // namespace sortsol
