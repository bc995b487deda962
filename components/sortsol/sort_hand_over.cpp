#include <exception>
#include <system_error>
#include <thread>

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
// order and writes them.
std::optional<bool> Sorter::HandOver(SortFailure* failure) {
  std::uint64_t upperBound = 0;  // the output's size, were no record dropped
  for (const SortItem& it : items_) upperBound += it.length + 2;
  BlockStream stream(upperBound);
  bool emitted = false;
  SortFailure emitFailure;
  std::exception_ptr thrown;
  auto emit = [&] {
    try {
      emitted = EmitBlocks(&emitFailure, stream);
      stream.Finish(outWriter_);
      // The reader of the records is the slower: the log's lines are
      // numbered and made meanwhile.
      if (emitted && !lineStarts_.empty()) {
        log_->NumberLines(lineStarts_);
        emitted = log_->Format(&emitFailure);
      }
    } catch (...) {
      thrown = std::current_exception();
    }
    // However it ended, the reader must not wait for more, and the blocks
    // must be written before they go.
    stream.Finish(outWriter_);
    outWriter_.Flush();
  };
  {
    JoinOnExit emitter;
    // Declared after the thread, so gone before the join: a reader that
    // stopped early, or threw, must not leave the emitter waiting for it.
    struct AbandonOnExit {
      BlockStream& stream;
      ~AbandonOnExit() { stream.Abandon(); }
    } abandon{stream};
    try {
      emitter.thread = std::thread(emit);
    } catch (const std::system_error&) {
      return std::nullopt;  // no thread: the output is written the usual way, and not handed over
    }
    p_.OnSorted(stream);
  }
  if (thrown) std::rethrow_exception(thrown);
  if (!emitted) *failure = emitFailure;
  return emitted;
}

}  // namespace sortsol
