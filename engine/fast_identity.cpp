// The identity codes from masks of the whole 42-byte part at once, and the
// identity block's CRC from registers. Same results as the plain rules: see
// engine/fast_paths.h.
#include "engine/fast_paths.h"

#if ORBAL_ENGINE_FAST_PATHS

#include <cstring>
#include <string_view>

#include "base/date_settings.h"
#include "engine/CRC16.h"
#include "engine/crc16_carry_less.h"
#include "engine/field_reading.h"
#include "engine/part_registers.h"
#include "engine/request_layout.h"
#include "engine/result_layout.h"

namespace orbal::fast {

namespace {

constexpr std::uint64_t FieldBits(request::FieldCut f) { return Bits(f.start, f.end()); }
constexpr std::uint64_t EndBits(request::FieldCut f) { return Bits(f.start, f.start + 1) | Bits(f.end() - 1, f.end()); }

}  // namespace

IdentityCodes CheckIdentityPart(const char* id) {
  using namespace request;
  const PartRegisters<kIdentityPartLength> r(id);
  const std::uint64_t digits = r.Mask(DigitLanes), kept = r.Mask(KeptLanes);
  IdentityCodes codes;

  // A field trims to its own width exactly when its two ends are kept.
  constexpr std::uint64_t kNirDigits = Bits(kNir.start, kNir.start + 5) | Bits(kNir.start + 7, kNir.end());
  if (!All(kept, EndBits(kNir))) {
    codes[0] = '1';
  } else if (std::string_view(id + kNir.start, kNir.width) == kNirMarker) {
    codes[0] = '2';
  } else if (!All(digits, kNirDigits)) {
    codes[0] = '3';
  } else {
    const char first = id[kNir.start];
    codes[0] = first == '1' || first == '2' || first == '5' || first == '6' || first == '7' || first == '8' ? '0' : '4';
  }

  const std::string_view birth(id + kBirthDate.start, kBirthDate.width);
  if (!All(kept, EndBits(kBirthDate))) {
    codes[1] = '1';
  } else if (birth == kBirthDateMarker) {
    codes[1] = '2';
  } else if (!All(digits, FieldBits(kBirthDate))) {
    codes[1] = '3';
  } else {
    ForceShortDateFormat();
    codes[1] = IsValidDayMonthYear(birth) ? '0' : '4';
  }

  const char sex = id[kSex.start];
  codes[2] = sex == 'X' ? '1' : sex == '1' || sex == '2' ? '0' : '2';
  codes[3] = (kept & FieldBits(kStayNumber)) == 0 ? '1' : '0';
  return codes;
}

#if ORBAL_CRC16_CARRY_LESS
namespace {

// Read back from the result line, the freshly stored pieces would hold each
// 16-byte load until the stores reach the cache: the CRC, the one piece of
// work that waits for the derive, is taken from registers instead.
__attribute__((target("pclmul,sse2"))) std::uint16_t IdentityBlockCrcCarryLess(const IdentityCodes& codes,
                                                                               const char* linkage, const char* stay) {
  // The 41 bytes right-aligned in 48: zeros 0-6, codes 7-10, linkage number
  // 11-27, stay number 28-47.
  std::uint32_t codeWord;
  std::memcpy(&codeWord, codes.data(), 4);
  const __m128i number = _mm_loadu_si128(reinterpret_cast<const __m128i*>(linkage));
  const __m128i lastOfNumber = _mm_cvtsi32_si128(static_cast<unsigned char>(linkage[16]));
  const __m128i stayHead = _mm_loadu_si128(reinterpret_cast<const __m128i*>(stay));
  const __m128i stayTail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(stay + 4));
  const __m128i c0 =
      _mm_or_si128(_mm_slli_si128(_mm_cvtsi32_si128(static_cast<int>(codeWord)), 7), _mm_slli_si128(number, 11));
  const __m128i c1 = _mm_or_si128(_mm_or_si128(_mm_srli_si128(number, 5), _mm_slli_si128(lastOfNumber, 11)),
                                  _mm_slli_si128(stayHead, 12));
  return crc16_carry_less::Crc(c0, c1, stayTail);
}

}  // namespace
#endif

std::uint16_t IdentityBlockCrc(const char* block, const IdentityCodes& codes, const char* linkage, const char* stay) {
#if ORBAL_CRC16_CARRY_LESS
  if (Crc16UsingCarryLess()) return IdentityBlockCrcCarryLess(codes, linkage, stay);
#else
  (void)codes, (void)linkage, (void)stay;
#endif
  std::uint16_t crc = 0;
  UpdateCrc16(block, result::kIdentityBlockLength, crc);
  return crc;
}

}  // namespace orbal::fast

#endif
