#pragma once
// The static stack of 16-bit words from which every multi-precision
// temporary is taken. Words are given back in reverse order of taking and
// are zeroed on the way back, so no intermediate value outlives its use.
#include <cstddef>
#include <cstdint>

#include "lib/src/secure_state.h"

namespace brume {

constexpr int kPoolExhausted = 45;

// Hands out the k words at the top, or nullptr (top unchanged) when they do
// not fit. Tests also call it to leave only a chosen number of words free.
std::uint16_t* PoolTake(std::size_t k);
// Moves the top down by k and zeroes those words.
void PoolGive(std::size_t k);
std::size_t PoolTop();
// The pool's storage, for tests that check the zeroing.
const std::uint16_t* PoolWords();

// Takes on construction, gives back on destruction; leases must therefore be
// scoped so that they end in reverse order of taking, which C++ scopes do.
class PoolLease {
 public:
  explicit PoolLease(std::size_t k) : words_(PoolTake(k)), count_(words_ ? k : 0) {}
  ~PoolLease() {
    if (words_) PoolGive(count_);
  }
  PoolLease(const PoolLease&) = delete;
  PoolLease& operator=(const PoolLease&) = delete;

  bool ok() const { return words_ != nullptr; }
  std::uint16_t* get() const { return words_; }

 private:
  std::uint16_t* words_;
  std::size_t count_;
};

}  // namespace brume
