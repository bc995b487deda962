#pragma once
// Storage for private exponents, shares, the secret and every text that holds
// one of them. Each buffer is zeroed before it goes back to the heap, so that
// a crash dump of the authority's tool, or the next owner of the memory,
// finds nothing of them once they are used. The characters live in a vector
// rather than a std::string: a short string sits inside the object itself,
// where no allocator sees it, and a move leaves it behind.
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace orbal::keys {

// Zeroing the compiler may not drop, although the memory is dead after it.
void wipe(void* p, std::size_t bytes);

template <typename T>
struct WipingAllocator {
  using value_type = T;

  WipingAllocator() = default;
  template <typename U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept {
    wipe(p, n * sizeof(T));
    std::allocator<T>().deallocate(p, n);
  }

  template <typename U>
  bool operator==(const WipingAllocator<U>&) const noexcept {
    return true;
  }
};

// Explicit construction only: an implicit one would let a secret be built
// from a std::string silently, and makes assignment from text ambiguous.
// Reading it as a std::string_view is implicit, so it goes wherever text is
// read; copying it into a std::string takes an explicit std::string(...).
class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string_view text) : chars_(text.begin(), text.end()) {}

  Secret& operator=(std::string_view text) {
    chars_.assign(text.begin(), text.end());
    return *this;
  }

  std::string_view view() const { return {chars_.data(), chars_.size()}; }
  operator std::string_view() const { return view(); }

  std::size_t size() const { return chars_.size(); }
  bool empty() const { return chars_.empty(); }
  char* data() { return chars_.data(); }
  const char* data() const { return chars_.data(); }
  char* begin() { return chars_.data(); }
  char* end() { return chars_.data() + chars_.size(); }
  const char* begin() const { return chars_.data(); }
  const char* end() const { return chars_.data() + chars_.size(); }
  char& operator[](std::size_t i) { return chars_[i]; }
  char operator[](std::size_t i) const { return chars_[i]; }
  char& back() { return chars_.back(); }
  char back() const { return chars_.back(); }

  void resize(std::size_t n) { chars_.resize(n); }
  void pop_back() { chars_.pop_back(); }
  Secret& operator+=(char c) {
    chars_.push_back(c);
    return *this;
  }
  Secret& operator+=(std::string_view text) {
    chars_.insert(chars_.end(), text.begin(), text.end());
    return *this;
  }

  friend bool operator==(const Secret& a, const Secret& b) { return a.view() == b.view(); }
  friend bool operator==(const Secret& a, std::string_view b) { return a.view() == b; }

 private:
  std::vector<char, WipingAllocator<char>> chars_;
};

}  // namespace orbal::keys
