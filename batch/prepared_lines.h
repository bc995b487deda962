#pragma once
// The sorted file's lines with their requests already checked: a thread of
// their own reads the lines and makes every check that needs no library
// (PrepareRequest), a batch ahead, while the record loop derives the linkage
// numbers and writes the results. The library allows one caller at a time,
// the checks are more than half of a request's work, and the loop would
// otherwise leave the second core idle.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "engine/anonym.h"

namespace orbal::batch {

// One line of the sorted file, as the record loop needs it.
struct PreparedLine {
  PreparedRequest request;  // unset for a blank line
  std::size_t textAt = 0;   // the line's bytes in its batch's text
  std::size_t textSize = 0;
  std::size_t lineLength = 0;  // the reader's LineLength()
  long long consumed = 0;      // the reader's Consumed() after the line
  bool blank = false;
  bool prepared = false;  // PrepareRequest done; else the loop does it
};

// True when the line holds nothing above the space character.
bool IsBlankLine(std::string_view line);

// `Lines` reads the sorted file or the sort's records (Next, LineLength,
// Consumed). Its other calls are the caller's, once Stop() has returned.
template <typename Lines>
class PreparedLines {
 public:
  explicit PreparedLines(Lines& lines) : lines_(lines) {
    for (Batch& b : batches_) {
      b.lines.resize(kBatchLines);
      b.text.reserve(kBatchLines * 128);
    }
    try {
      reader_ = std::thread([this] { ReadAhead(); });
    } catch (const std::system_error&) {
      // No thread to be had: each batch is read when the loop needs it.
    }
  }
  ~PreparedLines() { Join(); }
  PreparedLines(const PreparedLines&) = delete;
  PreparedLines& operator=(const PreparedLines&) = delete;

  // The next line, or null after the last one. Valid until the next call.
  PreparedLine* Next() {
    if (at_ == current_.size) {
      if (!NextBatch()) return nullptr;
    }
    return &batches_[taken_ % kBatches].lines[at_++];
  }
  std::string_view Text(const PreparedLine& line) const {
    return std::string_view(batches_[taken_ % kBatches].text).substr(line.textAt, line.textSize);
  }

  // No more lines are wanted: the reader thread ends. Rethrows what it threw.
  void Stop() {
    Join();
    if (thrown_) std::rethrow_exception(std::exchange(thrown_, nullptr));
  }

 private:
  static constexpr std::size_t kBatches = 4;
  static constexpr std::size_t kBatchLines = 512;
  static constexpr std::size_t kLoopShare = 3;  // one line in this many

  struct Batch {
    std::vector<PreparedLine> lines;
    std::string text;
    std::size_t size = 0;  // lines filled
    bool last = false;     // the reader has no line after these
  };
  struct Current {
    std::size_t size = 0;
    bool last = false;
  };

  // Fills a batch; false when the lines ended before it was full.
  bool Fill(Batch& b) {
    b.text.clear();
    b.size = 0;
    std::string_view line;
    while (b.size < kBatchLines) {
      if (!lines_.Next(line)) return false;
      PreparedLine& p = b.lines[b.size++];
      p.textAt = b.text.size();
      p.textSize = line.size();
      b.text.append(line);
      p.lineLength = lines_.LineLength();
      p.consumed = lines_.Consumed();
      p.blank = IsBlankLine(line);
      // The loop, which derives, prepares a share of the lines itself: the
      // reader's core also sorts and writes.
      p.prepared = !p.blank && b.size % kLoopShare != 0;
      if (p.prepared) PrepareRequest(line, p.request);
    }
    return true;
  }

  void Join() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopped_ = true;
    }
    changed_.notify_all();
    if (reader_.joinable()) reader_.join();
  }

  void ReadAhead() {
    try {
      for (std::uint64_t n = 0;; ++n) {
        {
          std::unique_lock<std::mutex> lock(mutex_);
          changed_.wait(lock, [&] { return stopped_ || n - released_ < kBatches; });
          if (stopped_) return;
        }
        Batch& b = batches_[n % kBatches];
        b.last = !Fill(b);
        {
          std::lock_guard<std::mutex> lock(mutex_);
          published_ = n + 1;
        }
        changed_.notify_all();
        if (b.last) return;
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      thrown_ = std::current_exception();
      failed_ = true;
      changed_.notify_all();
    }
  }

  bool NextBatch() {
    if (current_.last) return false;
    if (started_) {
      std::lock_guard<std::mutex> lock(mutex_);
      released_ = ++taken_;
      changed_.notify_all();
    }
    started_ = true;
    Batch& b = batches_[taken_ % kBatches];
    if (reader_.joinable()) {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return published_ > taken_ || failed_; });
      if (published_ == taken_) return false;  // the reader threw: Stop() tells it
    } else {
      b.last = !Fill(b);
    }
    current_ = {b.size, b.last};
    at_ = 0;
    return b.size > 0;
  }

  Lines& lines_;
  Batch batches_[kBatches];
  // The loop's side.
  std::uint64_t taken_ = 0;  // the batch being read
  bool started_ = false;
  Current current_;
  std::size_t at_ = 0;
  // Shared.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t published_ = 0;  // batches filled
  std::uint64_t released_ = 0;   // batches given back
  bool stopped_ = false;
  bool failed_ = false;
  std::exception_ptr thrown_;
  std::thread reader_;
};

}  // namespace orbal::batch
