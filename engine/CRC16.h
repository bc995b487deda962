#pragma once
// Unit CRC16: CRC-16/ARC (polynomial 0x8005 bit-reflected as 0xA001, initial
// value 0, reflected in and out, no final XOR). The state belongs to the
// caller, which starts it at 0 and may feed a block in several pieces.
#include <array>
#include <cstdint>

namespace orbal {

namespace crc16_detail {
constexpr std::array<std::uint16_t, 256> MakeTable() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned v = i;
    for (int bit = 0; bit < 8; ++bit) v = (v & 1) ? (v >> 1) ^ 0xA001u : v >> 1;
    table[i] = static_cast<std::uint16_t>(v);
  }
  return table;
}
}  // namespace crc16_detail

// The standard byte table of the reflected polynomial: entry 1 is 0xC0C1,
// entry 255 is 0x4040.
inline constexpr std::array<std::uint16_t, 256> kCrc16Table = crc16_detail::MakeTable();

// Updates `crc` over `count` bytes starting at `data`; a count of 0 leaves it
// unchanged.
void UpdateCrc16(const void* data, std::uint16_t count, std::uint16_t& crc);

}  // namespace orbal
