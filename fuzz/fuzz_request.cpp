// Any byte string as a request, answered with the demo key: the engine's
// answer must have the length its request length calls for, and every part
// that can be recomputed apart from the engine must match. The check values
// are recomputed here with a bit-by-bit CRC, the linkage number by a call of
// the library's own export, the stay number from the padded request.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/anonym.h"
#include "lib/include/brume1.h"
#include "lib/src/loader.h"

namespace {

std::uint16_t Crc16Arc(std::string_view block) {
  std::uint16_t crc = 0;
  for (const char c : block) {
    crc ^= static_cast<std::uint8_t>(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

// Four upper-case hex digits H1 H2 H3 H4, written H4 H1 H3 H2.
std::string CheckValueOf(std::string_view block) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const std::uint16_t crc = Crc16Arc(block);
  const char h1 = kHex[(crc >> 12) & 15], h2 = kHex[(crc >> 8) & 15], h3 = kHex[(crc >> 4) & 15], h4 = kHex[crc & 15];
  return {h4, h1, h3, h2};
}

bool IsDigits(std::string_view text) {
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The demo authority's image; the library keeps its share for every run.
  Require(brume::Loader(ORBAL_FUZZ_IMAGE, "DORE01", "AMBHO1") == 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view request(reinterpret_cast<const char*>(data), size);
  const orbal::ResultLine result = orbal::ProcessRequest(request);
  const orbal::ResultLine direct = orbal::AnonymiseRequest(request);
  Require(result.size == direct.size && std::memcmp(result.bytes.data(), direct.bytes.data(), result.size) == 0);

  const bool full = size == 85;
  const bool identityOnly = size >= 23 && size <= 42;
  Require(result.size == (identityOnly ? 46u : 103u));
  // A NUL ends the answer, zeros follow it. The stay number is copied as
  // it stands and may hold NUL bytes of its own.
  for (std::size_t i = result.size - 1; i < result.bytes.size(); ++i) Require(result.bytes[i] == 0);
  const std::string_view line = result.withoutNul();

  if (!full && !identityOnly) {
    Require(line ==
            "00009999XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX00009999999999"
            "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX");
    return 0;
  }

  // The identity part as the library and the stay number see it.
  std::string padded(request.substr(0, 42));
  padded.resize(42, ' ');
  Require(line.substr(0, 4) == CheckValueOf(line.substr(4, 41)));
  const std::string_view codes = line.substr(4, 4);
  Require(IsDigits(codes) && codes.find('9') == std::string_view::npos);
  Require(line.substr(25, 20) == std::string_view(padded).substr(22, 20));

  std::string nir = padded.substr(0, 13), sex = padded.substr(21, 1);
  std::string birth = padded.substr(17, 4) + padded.substr(15, 2) + padded.substr(13, 2);
  char number[18] = {};
  std::int32_t status = -1;
  ANODRUV_1("1", &status, nir.c_str(), birth.c_str(), sex.c_str(), number);
  Require(status == 0);
  Require(line.substr(8, 17) == std::string_view(number, 17));

  if (full) {
    Require(line.substr(45, 4) == CheckValueOf(line.substr(49, 53)));
    Require(IsDigits(line.substr(49, 10)) && line.substr(49, 10).find('9') == std::string_view::npos);
  }
  return 0;
}
