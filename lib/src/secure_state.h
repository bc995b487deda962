#pragma once
// Everything that holds key material or its temporaries lives in one
// page-aligned static block, so that one mlock keeps all of it out of swap.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace brume {

constexpr std::size_t kWorkPoolWords = 10000;

struct alignas(4096) SecureState {
  std::uint16_t pool[kWorkPoolWords];
  std::size_t poolTop;
  std::uint8_t linkKey[16];  // word i of the assembled key at bytes 4i..4i+3, high byte first
  std::int32_t keyReady;
  std::int16_t shareNumber;
  std::uint32_t shareValue[4];
  char alphabet[32];
  // Set by a load that returned 0, cleared by any other load and by a wipe:
  // derive refuses to run without it.
  std::int32_t loaded;
};

extern SecureState gSecure;

// Locks the block in memory and keeps it out of core dumps, once; failure
// (no privilege, limit reached) is ignored because the library must work
// without it.
void LockSecureState();

// Zeroes memory with stores the compiler may not drop even though the memory
// is dead after them: the empty asm claims to read it. Inline, unlike
// explicit_bzero, because derive wipes its block on every call.
inline void Wipe(void* p, std::size_t bytes) {
  std::memset(p, 0, bytes);
  __asm__ __volatile__("" : : "r"(p) : "memory");
}

}  // namespace brume
