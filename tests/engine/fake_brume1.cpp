/*
 * Counts every call to the export in one process-wide FakeLibrary, which ResetFake restores. Only
 * operation '1' derives: it keeps the 13, 8 and 1 argument bytes, notes whether a NUL follows
 * each, and writes 17 characters hashed from them.
 */
#include "tests/engine/fake_brume1.h"

#include <cstdint>
#include <cstring>

#include "lib/include/brume1.h"

namespace orbal::test {

FakeLibrary& Fake() {
  static FakeLibrary fake;
  return fake;
}

void ResetFake() { Fake() = FakeLibrary{}; }

std::string FakeLinkageNumber(std::string_view nir13, std::string_view birth8, std::string_view sex1) {
  static constexpr char kAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTUWXYZ";
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a over the 22 bytes
  for (const std::string_view part : {nir13, birth8, sex1})
    for (const char c : part) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  std::string out;
  for (int i = 0; i < 16; ++i) {
    // The low five bits pick one of the 32 characters; the rotate and multiply remix the hash
    // before the next pick.
    out += kAlphabet[h & 31];
    h = (h >> 5) | (h << 59);
    h *= 0x9E3779B97F4A7C15ull;
  }
  return out + 'C';
}

}  // namespace orbal::test

extern "C" char ANODRUV_1(const char* op, int32_t* code, const char* nir, const char* birth, const char* sex,
                          char* out) {
  using orbal::test::Fake;
  *code = 0;
  if (op[0] != '1') {
    ++Fake().otherCalls;
    return op[0] == '2' ? 0 : op[0];
  }
  auto& f = Fake();
  ++f.derives;
  f.nir.assign(nir, 13);
  f.birth.assign(birth, 8);
  f.sex.assign(sex, 1);
  // Reads one byte past each field, so every buffer must be longer than 13, 8 and 1 bytes.
  f.terminated = nir[13] == '\0' && birth[8] == '\0' && sex[1] == '\0';
  const std::string number = orbal::test::FakeLinkageNumber(f.nir, f.birth, f.sex);
  std::memcpy(out, number.data(), 17);  // exactly 17, no terminator
  return '1';
}
