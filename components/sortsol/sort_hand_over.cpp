#include "components/sortsol/sort_block_stream.h"
#include "components/sortsol/sorter.h"

// The output of an input sorted at once: written straight from the chunk,
// or handed to OnSorted through a few blocks while it is written.

namespace sortsol {

bool Sorter::EmitInMemory(SortFailure* failure) {
  const char* base = chunk_.data();
  const std::size_t n = items_.size();
  for (std::size_t i = 0; i < n; ++i) {
    PrefetchAhead(base, i);
    const SortItem& it = items_[i];
    if (!sink_->Add(base + it.offset, it.length, it.offset)) {
      *failure = sink_->failure();
      return false;
    }
    if (outWriter_.failed()) return true;  // Finish() reports it; no use writing on
  }
  return true;
}

// The records in order, gathered from the chunk into the blocks that go to
// the file and to the caller: the caller then reads them one after the
// other rather than hopping through the input.
bool Sorter::EmitBlocks(SortFailure* failure, BlockStream& stream) {
  const char* base = chunk_.data();
  const std::size_t n = items_.size();
  for (std::size_t i = 0; i < n; ++i) {
    PrefetchAhead(base, i);
    const SortItem& it = items_[i];
    const char* record = base + it.offset;
    if (sink_->Repeats(record, it.length)) {
      if (!log_->Add(it.offset, record, it.length)) {
        *failure = {kSortOutputFailed, log_->failure()};
        return false;
      }
      continue;
    }
    stream.Add(record, it.length, outWriter_);
    if (outWriter_.failed()) return true;  // Finish() reports it; no use writing on
  }
  return true;
}

// The records go to OnSorted on this thread while another puts them in
// order and writes them. With no thread, the output is written the usual
// way, and not handed over.
std::optional<bool> Sorter::HandOver(SortFailure* failure) {
  std::uint64_t upperBound = 0;  // the output's size, were no record dropped
  for (const SortItem& it : items_) upperBound += it.length + 2;
  return HandOverThrough(
      upperBound,
      [this](BlockStream& stream, SortFailure* emitFailure) {
        if (!EmitBlocks(emitFailure, stream)) return false;
        stream.Finish(outWriter_);
        // The reader of the records is the slower: the log's lines are
        // numbered and made meanwhile.
        if (lineStarts_.empty()) return true;
        log_->NumberLines(lineStarts_);
        return log_->Format(emitFailure);
      },
      failure);
}

}  // namespace sortsol
