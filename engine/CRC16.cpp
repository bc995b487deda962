#include "CRC16.h"

namespace orbal {

static_assert(kCrc16Table[1] == 0xC0C1 && kCrc16Table[255] == 0x4040);

void UpdateCrc16(const void* data, std::uint16_t count, std::uint16_t& crc) {
  const auto* p = static_cast<const unsigned char*>(data);
  std::uint16_t state = crc;
  for (std::uint16_t i = 0; i < count; ++i)
    state = static_cast<std::uint16_t>(kCrc16Table[(state ^ p[i]) & 0xFF] ^ (state >> 8));
  crc = state;
}

}  // namespace orbal
