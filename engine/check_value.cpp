// A block's check value: its CRC-16/ARC as four upper-case hex digits
// H1 H2 H3 H4, written in the order H4 H1 H3 H2.
#include "engine/CRC16.h"
#include "engine/anonym.h"

namespace orbal {

std::array<char, 4> FormatCheckValue(std::uint16_t crc) {
  constexpr char kHex[] = "0123456789ABCDEF";
  const char h1 = kHex[crc >> 12], h2 = kHex[(crc >> 8) & 0xF], h3 = kHex[(crc >> 4) & 0xF], h4 = kHex[crc & 0xF];
  return {h4, h1, h3, h2};
}

std::array<char, 4> CheckValue(std::string_view block) {
  std::uint16_t crc = 0;
  UpdateCrc16(block.data(), static_cast<std::uint16_t>(block.size()), crc);
  return FormatCheckValue(crc);
}

}  // namespace orbal
