#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "components/sortsol/sorter.h"

// The output of an input sorted at once: written straight from the chunk,
// or built whole in memory in order and handed to OnSorted while it is
// written.

namespace sortsol {

// The output's records as they are put in order in the image, for
// TSortSol::OnSorted. The thread that builds the image publishes them in
// batches; the reader waits only when it has caught up.
class ImageStream final : public SortedStream {
 public:
  ImageStream(const char* image, const Span* records, std::uint64_t upperBound)
      : image_(image), records_(records), bytes_(upperBound) {}

  bool Next(std::string_view& record) override {
    if (next_ == available_) {
      std::unique_lock<std::mutex> lock(mutex_);
      published_.wait(lock, [this] { return count_ > next_ || finished_; });
      available_ = count_;
      if (next_ == available_) return false;
    }
    const Span& r = records_[next_++];
    record = {image_ + r.offset, r.length};
    return true;
  }

  std::uint64_t OutputBytes() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
  }

  // The first `count` records are in place; with `finished`, there are no
  // more, and `bytes` is the output's size.
  void Publish(std::size_t count, std::uint64_t bytes, bool finished) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      count_ = count;
      if (finished) {
        finished_ = true;
        bytes_ = bytes;
      }
    }
    published_.notify_one();
  }

 private:
  const char* image_;
  const Span* records_;
  std::size_t next_ = 0;       // the reader's
  std::size_t available_ = 0;  // the reader's copy of count_
  mutable std::mutex mutex_;
  std::condition_variable published_;
  std::size_t count_ = 0;
  bool finished_ = false;
  std::uint64_t bytes_;
};

// Memory for the output whole, for OnSorted; false when it cannot be had
// (the output is then written the usual way, and not handed over).
bool Sorter::PrepareImage() {
  // The output's size, were no record dropped; record offsets in it are 32-bit.
  std::uint64_t size = 0;
  for (const SortItem& it : items_) size += it.length + 2;
  if (size > 0xFFFFFFFFu) return false;
  try {
    image_.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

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

// The output is built whole in memory, in order, and kept there for the
// caller, who then reads it sequentially rather than hopping through the
// input. Stretches of it go to the file while the next ones are built.
bool Sorter::EmitImage(SortFailure* failure, ImageStream& stream) {
  constexpr std::size_t kHandOver = std::size_t{4} << 20;
  constexpr std::size_t kPublishEvery = 1024;  // records
  const char* base = chunk_.data();
  char* out = image_.data();
  std::size_t filled = 0, handed = 0;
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
    kept_.push_back({static_cast<std::uint32_t>(filled), it.length});
    std::memcpy(out + filled, record, it.length);
    out[filled + it.length] = '\r';
    out[filled + it.length + 1] = '\n';
    filled += it.length + 2;
    if (kept_.size() % kPublishEvery == 0) stream.Publish(kept_.size(), filled, false);
    if (filled - handed >= kHandOver) {
      outWriter_.WriteInPlace(out + handed, filled - handed);
      handed = filled;
      if (outWriter_.failed()) return true;  // Finish() reports it; no use writing on
    }
  }
  stream.Publish(kept_.size(), filled, true);
  outWriter_.WriteInPlace(out + handed, filled - handed);
  image_.resize(filled);
  return true;
}

// The records go to OnSorted on this thread while another puts them in
// order and writes them.
bool Sorter::HandOver(SortFailure* failure) {
  kept_.reserve(items_.size());  // never moves while the reader holds records
  ImageStream stream(image_.data(), kept_.data(), image_.size());
  bool emitted = false;
  SortFailure emitFailure;
  std::exception_ptr thrown;
  auto emit = [&] {
    try {
      emitted = EmitImage(&emitFailure, stream);
      // The reader of the records is the slower: the log's line numbers
      // are found meanwhile.
      if (emitted && !lineStarts_.empty()) log_->NumberLines(lineStarts_);
    } catch (...) {
      thrown = std::current_exception();
    }
    // However it ended, the reader must not wait for more.
    stream.Publish(kept_.size(), image_.size(), true);
  };
  {
    JoinOnExit emitter;
    try {
      emitter.thread = std::thread(emit);
    } catch (const std::system_error&) {
      emit();  // no thread: the records are all in place before the caller sees them
    }
    p_.OnSorted(stream);
  }
  if (thrown) std::rethrow_exception(thrown);
  if (!emitted) *failure = emitFailure;
  return emitted;
}

}  // namespace sortsol
