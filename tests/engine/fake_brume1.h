#pragma once
// A stand-in for the library's export: it counts calls by operation, keeps
// the bytes of the last derive's arguments, and answers a derive with a
// linkage number that depends on every byte of nir, birth and sex.
#include <array>
#include <string>
#include <string_view>

namespace orbal::test {

struct FakeLibrary {
  int derives = 0;
  int otherCalls = 0;
  // The last derive's arguments, read as the library reads them: 13, 8 and
  // 1 bytes, plus whether the engine ended each with a NUL.
  std::string nir, birth, sex;
  bool terminated = false;
};

FakeLibrary& Fake();
void ResetFake();

// The 17 characters the fake writes for these fields.
std::string FakeLinkageNumber(std::string_view nir13, std::string_view birth8, std::string_view sex1);

}  // namespace orbal::test
