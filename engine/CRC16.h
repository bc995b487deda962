#pragma once
// Unit CRC16: CRC-16/ARC (polynomial 0x8005 bit-reflected as 0xA001, initial
// value 0, reflected in and out, no final XOR). The state belongs to the
// caller, which starts it at 0 and may feed a block in several pieces.
#include <array>
#include <cstdint>

namespace orbal {

namespace crc16_detail {

using Table = std::array<std::uint16_t, 256>;

constexpr Table MakeByteTable() {
  Table table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned v = i;
    for (int bit = 0; bit < 8; ++bit) v = (v & 1) ? (v >> 1) ^ 0xA001u : v >> 1;
    table[i] = static_cast<std::uint16_t>(v);
  }
  return table;
}

// Slice k holds the CRC of byte i followed by k zero bytes, so that sixteen
// bytes are folded in with sixteen independent look-ups instead of a chain
// of sixteen dependent ones.
constexpr std::array<Table, 16> MakeSlices() {
  std::array<Table, 16> slices{};
  slices[0] = MakeByteTable();
  for (int k = 1; k < 16; ++k)
    for (unsigned i = 0; i < 256; ++i) {
      const std::uint16_t prev = slices[k - 1][i];
      slices[k][i] = static_cast<std::uint16_t>((prev >> 8) ^ slices[0][prev & 0xFF]);
    }
  return slices;
}

}  // namespace crc16_detail

inline constexpr std::array<crc16_detail::Table, 16> kCrc16Slices = crc16_detail::MakeSlices();

// The standard byte table of the reflected polynomial: entry 1 is 0xC0C1,
// entry 255 is 0x4040.
inline constexpr const crc16_detail::Table& kCrc16Table = kCrc16Slices[0];

// Updates `crc` over `count` bytes starting at `data`; a count of 0 leaves it
// unchanged. Uses carry-less multiplication when the processor has it.
void UpdateCrc16(const void* data, std::uint16_t count, std::uint16_t& crc);

// The two ways UpdateCrc16 may take, with the same contract, so that each
// can be checked against the other. The carry-less one may only be called
// when Crc16CarryLessAvailable() is true.
void UpdateCrc16Table(const void* data, std::uint16_t count, std::uint16_t& crc);
void UpdateCrc16CarryLess(const void* data, std::uint16_t count, std::uint16_t& crc);
bool Crc16CarryLessAvailable();

// Whether UpdateCrc16 and the engine's own check values take the carry-less
// way: when the processor has it, unless a test forced the table. Read on
// every request, so it is a plain flag rather than a call.
namespace crc16_detail {
extern bool gUseCarryLess;
}
inline bool Crc16UsingCarryLess() { return crc16_detail::gUseCarryLess; }
void Crc16ForceTable(bool force);

}  // namespace orbal
