#pragma once
// Keys of records and the in-memory sort of a chunk of records.
//
// The key of a record is `keyLength` bytes from `keyOffset`, fewer when the
// record ends before, empty when it ends at or before the offset. Keys
// compare as unsigned bytes, a key that is a prefix of another sorting
// first; ties keep input order (the record's position in the input).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "components/sortsol/sort_profile.h"

namespace sortsol {

inline constexpr std::size_t kPackedKeyBytes = 20;

// The first 20 key bytes, big-endian and zero-padded, so that most key
// comparisons are three integer comparisons. Zero padding cannot confuse a
// short key with a longer one: the key lengths break such ties, and a key
// whose padded form equals a longer one's is a prefix of it.
struct PackedKey {
  std::uint64_t k0 = 0, k1 = 0;
  std::uint32_t k2 = 0;
};

int ComparePacked(const PackedKey& a, const PackedKey& b);

class KeyCodec {
 public:
  explicit KeyCodec(SortSettings settings) : offset_(settings.keyOffset), length_(settings.keyLength) {}

  // Where the key ends: a record's first End() bytes decide its order.
  std::size_t End() const { return offset_ + length_; }
  std::size_t KeyOffset() const { return offset_; }
  std::size_t KeyLength(std::size_t recordLength) const {
    return recordLength > offset_ ? std::min(recordLength - offset_, length_) : 0;
  }
  std::string_view Key(const char* record, std::size_t recordLength) const {
    const std::size_t n = KeyLength(recordLength);
    return n == 0 ? std::string_view{} : std::string_view(record + offset_, n);
  }
  PackedKey Pack(const char* record, std::size_t recordLength) const;
  // Eight bytes of the padded 20-byte key from byte `from` (0..20), big-endian.
  std::uint64_t Window(const char* record, std::size_t recordLength, std::size_t from) const;
  // <0, 0, >0 over the full keys of two records.
  int Compare(const char* a, std::size_t aLength, const char* b, std::size_t bLength) const;
  // The same, for records whose packed keys are known to be equal.
  int CompareRest(const char* a, std::size_t aLength, const char* b, std::size_t bLength) const;

 private:
  std::size_t offset_;
  std::size_t length_;
};

// One record of a chunk held in memory. Records of a chunk lie in input
// order in its buffer, so the offset also orders ties.
struct SortItem {
  std::uint64_t window;  // the key bytes that tell the chunk's keys apart
  std::uint32_t offset;  // in the chunk buffer
  std::uint32_t length;  // without the line end
};
static_assert(sizeof(SortItem) == 16);

// Bytes of memory a record costs while its chunk is sorted: its item and
// the scratch copy of the radix sort.
inline constexpr std::size_t kSortBytesPerRecord = 2 * sizeof(SortItem);

// Sorts the items of a chunk by key, then input order. `items` hold offset
// and length; the window is filled in here. `scratch` is working memory.
void SortItems(const KeyCodec& codec, const char* chunk, std::vector<SortItem>& items, std::vector<SortItem>& scratch);

}  // namespace sortsol
