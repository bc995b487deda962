#pragma once
// The records of the last merge of a large input's runs, handed to OnSorted
// while they go to the output: the reader takes them from the merge's
// memory rather than reading the output file back.
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "components/sortsol/sorter.h"

namespace sortsol {

// The output's records in a ring of blocks. The merge fills a block with
// records and their line ends, writes it to the output in place and
// publishes it; the reader goes through it and gives it back, and the
// merge fills it again. The blocks are few, so memory stays bounded
// whatever the input, and the faster of the two waits for the other.
class BlockStream final : public SortedStream {
 public:
  explicit BlockStream(std::uint64_t upperBound) : bytes_(upperBound) {}

  bool Next(std::string_view& record) override {
    for (;;) {
      if (reading_) {
        const Block& b = blocks_[released_ % kBlocks];
        if (at_ < b.records.size()) {
          const Span& r = b.records[at_++];
          record = {b.bytes.data() + r.offset, r.length};
          return true;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        ++released_;
        reading_ = false;
        changed_.notify_all();
      }
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return published_ > released_ || finished_; });
      if (published_ == released_) return false;
      reading_ = true;
      at_ = 0;
    }
  }

  std::uint64_t OutputBytes() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
  }

  // The merge's side: appends a record to the block being filled, which
  // goes to `out` and to the reader once full.
  void Add(const char* record, std::size_t length, FileWriter& out) {
    Block* b = &Filling();
    if (b->used + length + 2 > b->bytes.size() && b->used > 0) {
      Publish(out);
      b = &Filling();
    }
    if (length + 2 > b->bytes.size()) b->bytes.resize(length + 2);
    b->records.push_back({static_cast<std::uint32_t>(b->used), static_cast<std::uint32_t>(length)});
    char* to = b->bytes.data() + b->used;
    std::memcpy(to, record, length);
    to[length] = '\r';
    to[length + 1] = '\n';
    b->used += length + 2;
    written_ += length + 2;
  }

  // No more records: the last block goes out, and the reader learns the
  // output's size. Also called when the merge stopped early.
  void Finish(FileWriter& out) {
    if (filling_ && blocks_[published_ % kBlocks].used > 0) Publish(out);
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    bytes_ = written_;
    changed_.notify_all();
  }

  // The reader is gone: the merge no longer waits for blocks to come back.
  void Abandon() {
    std::lock_guard<std::mutex> lock(mutex_);
    abandoned_ = true;
    changed_.notify_all();
  }

 private:
  // Four blocks: one being filled, one being read, one being written, and
  // one for slack. A block is filled again only once the reader gave it
  // back and the writer took three later ones, by which time it has
  // written this one (FileWriter hands one write at a time).
  static constexpr std::size_t kBlocks = 4;
  static constexpr std::size_t kBlockBytes = std::size_t{2} << 20;

  struct Block {
    ByteBuffer bytes;
    std::vector<Span> records;
    std::size_t used = 0;
  };

  // The block the merge fills, waiting for the reader to give it back.
  Block& Filling() {
    Block& b = blocks_[published_ % kBlocks];
    if (!filling_) {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return published_ - released_ < kBlocks || abandoned_; });
      lock.unlock();
      if (b.bytes.size() < kBlockBytes) b.bytes.resize(kBlockBytes);
      b.records.clear();
      b.used = 0;
      filling_ = true;
    }
    return b;
  }

  void Publish(FileWriter& out) {
    const Block& b = blocks_[published_ % kBlocks];
    out.WriteInPlace(b.bytes.data(), b.used);
    std::lock_guard<std::mutex> lock(mutex_);
    ++published_;
    filling_ = false;
    changed_.notify_all();
  }

  Block blocks_[kBlocks];
  // The merge's.
  bool filling_ = false;
  std::uint64_t written_ = 0;
  // The reader's.
  bool reading_ = false;
  std::size_t at_ = 0;
  // Shared.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t published_ = 0;  // blocks handed to the reader
  std::size_t released_ = 0;   // blocks given back
  bool finished_ = false;
  bool abandoned_ = false;
  std::uint64_t bytes_;
};

template <typename Produce>
std::optional<bool> Sorter::HandOverThrough(std::uint64_t upperBound, Produce produce, SortFailure* failure) {
  BlockStream stream(upperBound);
  bool produced = false;
  SortFailure produceFailure;
  std::exception_ptr thrown;
  auto run = [&] {
    try {
      produced = produce(stream, &produceFailure);
    } catch (...) {
      thrown = std::current_exception();
    }
    // However it ended, the reader must not wait for more, and the blocks
    // must be written before they go.
    stream.Finish(outWriter_);
    outWriter_.Flush();
  };
  {
    JoinOnExit producer;
    // Declared after the thread, so gone before the join: a reader that
    // stopped early, or threw, must not leave the producer waiting for it.
    struct AbandonOnExit {
      BlockStream& stream;
      ~AbandonOnExit() { stream.Abandon(); }
    } abandon{stream};
    try {
      producer.thread = std::thread(run);
    } catch (const std::system_error&) {
      return std::nullopt;
    }
    p_.OnSorted(stream);
  }
  if (thrown) std::rethrow_exception(thrown);
  if (!produced) *failure = produceFailure;
  return produced;
}

}  // namespace sortsol
