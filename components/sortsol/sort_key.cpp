#include "components/sortsol/sort_key.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>

namespace sortsol {
namespace {

std::uint64_t LoadBig64(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}

std::uint32_t LoadBig32(const unsigned char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return __builtin_bswap32(v);
}

// Below this many records a comparison sort beats the radix passes.
constexpr std::size_t kRadixThreshold = 4096;
// From this many records on, the top level is worth a second thread.
constexpr std::size_t kHalvesThreshold = 65536;

void SortRange(const KeyCodec& codec, const char* chunk, SortItem* items, std::size_t n, SortItem* scratch);
void SortEqualWindows(const KeyCodec& codec, const char* chunk, SortItem* items, std::size_t n, SortItem* scratch);

// Once a chunk's items are in window order, their records lie at random
// in the chunk and every key read is a cache miss: the loops over them ask
// for the key a few items ahead, so that the misses overlap.
constexpr std::size_t kKeyPrefetch = 24;

void PrefetchKey(const KeyCodec& codec, const char* chunk, const SortItem* items, std::size_t i, std::size_t n) {
  if (i < n) __builtin_prefetch(chunk + items[i].offset + codec.KeyOffset());
}

// Bytes every packed key of the chunk shares at its start. The window is
// taken just after them, so that keys with a long common prefix (stay
// numbers with leading zeros, or of one year) still differ in it.
// The bits in which the packed keys of the items differ from `first`.
PackedKey Differences(const KeyCodec& codec, const char* chunk, const SortItem* items, std::size_t n,
                      const PackedKey& first) {
  PackedKey d;
  for (std::size_t i = 0; i < n; ++i) {
    PrefetchKey(codec, chunk, items, i + kKeyPrefetch, n);
    const SortItem* it = items + i;
    const PackedKey k = codec.Pack(chunk + it->offset, it->length);
    d.k0 |= k.k0 ^ first.k0;
    d.k1 |= k.k1 ^ first.k1;
    d.k2 |= k.k2 ^ first.k2;
  }
  return d;
}

std::size_t PrefixBytes(const PackedKey& d) {
  if (d.k0) return static_cast<std::size_t>(__builtin_clzll(d.k0)) / 8;
  if (d.k1) return 8 + static_cast<std::size_t>(__builtin_clzll(d.k1)) / 8;
  if (d.k2) return 16 + static_cast<std::size_t>(__builtin_clz(d.k2)) / 8;
  return kPackedKeyBytes;
}

std::size_t CommonPrefix(const KeyCodec& codec, const char* chunk, const SortItem* items, std::size_t n) {
  return PrefixBytes(Differences(codec, chunk, items, n, codec.Pack(chunk + items[0].offset, items[0].length)));
}

// Stable LSD radix sort on the 64-bit window, 16 bits a pass; a pass whose
// digit is the same for every item is skipped. The result ends in `items`.
void RadixSortByWindow(SortItem* items, std::size_t n, SortItem* scratch) {
  std::vector<std::uint32_t> counts(4 * 65536, 0);
  for (const SortItem* it = items; it != items + n; ++it)
    for (int d = 0; d < 4; ++d) ++counts[d * 65536 + ((it->window >> (16 * d)) & 0xFFFF)];
  SortItem* src = items;
  SortItem* dst = scratch;
  for (int d = 0; d < 4; ++d) {
    std::uint32_t* c = counts.data() + d * 65536;
    if (c[(src[0].window >> (16 * d)) & 0xFFFF] == n) continue;
    std::uint32_t sum = 0;
    for (int b = 0; b < 65536; ++b) {
      const std::uint32_t v = c[b];
      c[b] = sum;
      sum += v;
    }
    for (std::size_t i = 0; i < n; ++i) dst[c[(src[i].window >> (16 * d)) & 0xFFFF]++] = src[i];
    std::swap(src, dst);
  }
  if (src != items) std::copy(src, src + n, items);
}

// Sorts a range whose items are in input order or, after a radix pass, in
// input order within equal windows. Each level takes the window after the
// prefix the range's keys share, so a range of keys alike in their first
// bytes is told apart by its next ones rather than by comparisons.
void SortRange(const KeyCodec& codec, const char* chunk, SortItem* items, std::size_t n, SortItem* scratch) {
  if (n < 2) return;
  auto less = [&codec, chunk](const SortItem& a, const SortItem& b) {
    if (const int c = codec.Compare(chunk + a.offset, a.length, chunk + b.offset, b.length)) return c < 0;
    return a.offset < b.offset;
  };
  const std::size_t from = n < kRadixThreshold ? kPackedKeyBytes : CommonPrefix(codec, chunk, items, n);
  if (from >= kPackedKeyBytes) {
    // Few items, or packed keys all equal: key lengths, bytes past the
    // 20th and input order decide.
    std::sort(items, items + n, less);
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    PrefetchKey(codec, chunk, items, i + kKeyPrefetch, n);
    items[i].window = codec.Window(chunk + items[i].offset, items[i].length, from);
  }
  RadixSortByWindow(items, n, scratch);
  SortEqualWindows(codec, chunk, items, n, scratch);
}

void SortEqualWindows(const KeyCodec& codec, const char* chunk, SortItem* items, std::size_t n, SortItem* scratch) {
  std::size_t ahead = 0;  // items up to here have had their keys asked for
  for (std::size_t i = 0; i < n;) {
    std::size_t j = i + 1;
    while (j < n && items[j].window == items[i].window) ++j;
    if (j - i > 1) {
      // A group sorted by comparisons reads every key of it at once: ask
      // for them all first, and for those of the next groups.
      const std::size_t upTo = j - i < kRadixThreshold ? j + kKeyPrefetch : i + kKeyPrefetch;
      for (ahead = std::max(ahead, i); ahead < std::min(n, upTo); ++ahead) PrefetchKey(codec, chunk, items, ahead, n);
      SortRange(codec, chunk, items + i, j - i, scratch + i);
    }
    i = j;
  }
}

// Where the items [0, n) in window order can be cut near their middle
// without parting equal windows; n when they cannot.
std::size_t WindowBoundaryNearMiddle(const SortItem* items, std::size_t n) {
  for (std::size_t cut = n / 2; cut < n; ++cut)
    if (items[cut].window != items[cut - 1].window) return cut;
  return n;
}

// Runs `other` on a second thread and `mine` on this one; an exception of
// either comes out here once both are done.
template <typename Other, typename Mine>
void OnBothCores(Other other, Mine mine) {
  std::exception_ptr thrown;
  std::thread helper;
  try {
    helper = std::thread([&] {
      try {
        other();
      } catch (...) {
        thrown = std::current_exception();
      }
    });
  } catch (const std::system_error&) {
    other();  // no thread to be had: one after the other
  }
  try {
    mine();
  } catch (...) {
    if (helper.joinable()) helper.join();
    throw;
  }
  if (helper.joinable()) helper.join();
  if (thrown) std::rethrow_exception(thrown);
}

// The top level of a large sort on both cores: each half of the items is
// windowed and radix-sorted on its own, and the halves merged by window,
// the first half first among equals, which keeps input order. False, with
// nothing changed, when the keys share all their packed bytes.
bool SortHalvesAtOnce(const KeyCodec& codec, const char* chunk, std::vector<SortItem>& items,
                      std::vector<SortItem>& scratch) {
  const std::size_t n = items.size();
  const std::size_t half = n / 2;
  SortItem* const a = items.data();
  SortItem* const s = scratch.data();
  const PackedKey first = codec.Pack(chunk + a[0].offset, a[0].length);
  PackedKey low, high;
  OnBothCores([&] { high = Differences(codec, chunk, a + half, n - half, first); },
              [&] { low = Differences(codec, chunk, a, half, first); });
  const std::size_t from = PrefixBytes({low.k0 | high.k0, low.k1 | high.k1, low.k2 | high.k2});
  if (from >= kPackedKeyBytes) return false;
  auto sortHalf = [&](SortItem* part, std::size_t count, SortItem* room) {
    for (SortItem* it = part; it != part + count; ++it) it->window = codec.Window(chunk + it->offset, it->length, from);
    RadixSortByWindow(part, count, room);
  };
  OnBothCores([&] { sortHalf(a + half, n - half, s + half); }, [&] { sortHalf(a, half, s); });
  std::merge(a, a + half, a + half, a + n, s, [](const SortItem& x, const SortItem& y) { return x.window < y.window; });
  items.swap(scratch);
  // Equal windows are sorted by comparing their keys, mostly cache misses:
  // each core takes half of the groups.
  SortItem* const sorted = items.data();
  SortItem* const room = scratch.data();
  const std::size_t cut = WindowBoundaryNearMiddle(sorted, n);
  OnBothCores([&] { SortEqualWindows(codec, chunk, sorted + cut, n - cut, room + cut); },
              [&] { SortEqualWindows(codec, chunk, sorted, cut, room); });
  return true;
}

}  // namespace

int ComparePacked(const PackedKey& a, const PackedKey& b) {
  if (a.k0 != b.k0) return a.k0 < b.k0 ? -1 : 1;
  if (a.k1 != b.k1) return a.k1 < b.k1 ? -1 : 1;
  if (a.k2 != b.k2) return a.k2 < b.k2 ? -1 : 1;
  return 0;
}

PackedKey KeyCodec::Pack(const char* record, std::size_t recordLength) const {
  const auto* k = reinterpret_cast<const unsigned char*>(record + offset_);
  if (recordLength >= offset_ + kPackedKeyBytes && length_ >= kPackedKeyBytes)  // the usual, full key
    return {LoadBig64(k), LoadBig64(k + 8), LoadBig32(k + 16)};
  unsigned char b[kPackedKeyBytes] = {};
  const std::string_view key = Key(record, recordLength);
  if (!key.empty()) std::memcpy(b, key.data(), std::min(key.size(), kPackedKeyBytes));
  return {LoadBig64(b), LoadBig64(b + 8), LoadBig32(b + 16)};
}

std::uint64_t KeyCodec::Window(const char* record, std::size_t recordLength, std::size_t from) const {
  if (from <= kPackedKeyBytes - 8 && recordLength >= offset_ + from + 8 && length_ >= from + 8)
    return LoadBig64(reinterpret_cast<const unsigned char*>(record + offset_ + from));
  unsigned char b[kPackedKeyBytes + 8] = {};
  const std::string_view key = Key(record, recordLength);
  if (!key.empty()) std::memcpy(b, key.data(), std::min(key.size(), kPackedKeyBytes));
  return LoadBig64(b + from);
}

int KeyCodec::CompareRest(const char* a, std::size_t aLength, const char* b, std::size_t bLength) const {
  const std::size_t ka = KeyLength(aLength), kb = KeyLength(bLength);
  if (ka > kPackedKeyBytes && kb > kPackedKeyBytes) {
    const int c =
        std::memcmp(a + offset_ + kPackedKeyBytes, b + offset_ + kPackedKeyBytes, std::min(ka, kb) - kPackedKeyBytes);
    if (c != 0) return c;
  }
  return ka < kb ? -1 : ka > kb ? 1 : 0;
}

int KeyCodec::Compare(const char* a, std::size_t aLength, const char* b, std::size_t bLength) const {
  if (const int c = ComparePacked(Pack(a, aLength), Pack(b, bLength))) return c;
  return CompareRest(a, aLength, b, bLength);
}

void SortItems(const KeyCodec& codec, const char* chunk, std::vector<SortItem>& items, std::vector<SortItem>& scratch) {
  if (items.size() >= kRadixThreshold) scratch.resize(items.size());
  if (items.size() >= kHalvesThreshold && SortHalvesAtOnce(codec, chunk, items, scratch)) return;
  SortRange(codec, chunk, items.data(), items.size(), scratch.data());
}

}  // namespace sortsol
