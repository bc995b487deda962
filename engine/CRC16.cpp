#include "engine/CRC16.h"

#include "engine/crc16_carry_less.h"

namespace orbal {

static_assert(kCrc16Table[1] == 0xC0C1 && kCrc16Table[255] == 0x4040);

void UpdateCrc16Table(const void* data, std::uint16_t count, std::uint16_t& crc) {
  const auto* p = static_cast<const unsigned char*>(data);
  const auto& t = kCrc16Slices;
  std::uint16_t state = crc;
  std::uint16_t left = count;
  // The state is 16 bits wide, so it only ever meets the first two bytes of
  // a group; the other bytes are looked up independently of it.
  for (; left >= 16; left -= 16, p += 16) {
    state = static_cast<std::uint16_t>(t[15][p[0] ^ (state & 0xFF)] ^ t[14][p[1] ^ (state >> 8)] ^ t[13][p[2]] ^
                                       t[12][p[3]] ^ t[11][p[4]] ^ t[10][p[5]] ^ t[9][p[6]] ^ t[8][p[7]] ^ t[7][p[8]] ^
                                       t[6][p[9]] ^ t[5][p[10]] ^ t[4][p[11]] ^ t[3][p[12]] ^ t[2][p[13]] ^
                                       t[1][p[14]] ^ t[0][p[15]]);
  }
  // The last 2 to 15 bytes in one step as well, each through the slice of
  // its distance from the end.
  if (left >= 2) {
    std::uint16_t next =
        static_cast<std::uint16_t>(t[left - 1][p[0] ^ (state & 0xFF)] ^ t[left - 2][p[1] ^ (state >> 8)]);
    for (std::uint16_t i = 2; i < left; ++i) next = static_cast<std::uint16_t>(next ^ t[left - 1 - i][p[i]]);
    state = next;
  } else if (left == 1) {
    state = static_cast<std::uint16_t>(t[0][(state ^ *p) & 0xFF] ^ (state >> 8));
  }
  crc = state;
}

#if ORBAL_CRC16_CARRY_LESS

namespace {

bool DetectCarryLess() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
}

const bool gCarryLess = DetectCarryLess();

}  // namespace

bool crc16_detail::gUseCarryLess = gCarryLess;

bool Crc16CarryLessAvailable() { return gCarryLess; }
void Crc16ForceTable(bool force) { crc16_detail::gUseCarryLess = gCarryLess && !force; }

__attribute__((target("pclmul,sse2"))) void UpdateCrc16CarryLess(const void* data, std::uint16_t count,
                                                                 std::uint16_t& crc) {
  const auto* p = static_cast<const unsigned char*>(data);
  std::uint16_t state = crc;
  // Bytes beyond a whole number of 16-byte groups go first, by table, so
  // that the rest is folded in whole registers.
  const std::uint16_t head = count % 16;
  UpdateCrc16Table(p, head, state);
  p += head;
  count = static_cast<std::uint16_t>(count - head);
  if (count == 0) {
    crc = state;
    return;
  }
  // The state stands for the bytes before: it is the same as XOR-ing it
  // into the next two.
  using namespace crc16_carry_less;
  __m128i r = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_cvtsi32_si128(state));
  for (p += 16, count = static_cast<std::uint16_t>(count - 16); count != 0;
       p += 16, count = static_cast<std::uint16_t>(count - 16))
    r = _mm_xor_si128(Fold<1>(r), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  crc = Reduce(r);
}

void UpdateCrc16(const void* data, std::uint16_t count, std::uint16_t& crc) {
  if (count >= 16 && crc16_detail::gUseCarryLess) {
    UpdateCrc16CarryLess(data, count, crc);
  } else {
    UpdateCrc16Table(data, count, crc);
  }
}

#else

bool crc16_detail::gUseCarryLess = false;

bool Crc16CarryLessAvailable() { return false; }
void Crc16ForceTable(bool) {}

void UpdateCrc16CarryLess(const void* data, std::uint16_t count, std::uint16_t& crc) {
  UpdateCrc16Table(data, count, crc);
}

void UpdateCrc16(const void* data, std::uint16_t count, std::uint16_t& crc) { UpdateCrc16Table(data, count, crc); }

#endif

}  // namespace orbal
