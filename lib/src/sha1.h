#pragma once
// SHA-1 (FIPS 180-1). Two compressions give identical results: a portable
// one and one with the x86 SHA extensions, chosen once at run time.
#include <cstddef>
#include <cstdint>

namespace brume {

void Sha1CompressPortable(std::uint32_t state[5], const std::uint8_t block[64]);
// Only to be called when Sha1ShaNiAvailable() is true.
void Sha1CompressShaNi(std::uint32_t state[5], const std::uint8_t block[64]);
bool Sha1ShaNiAvailable();

// out = the state after compressing block from the standard initial values:
// the whole work for a message that fits one padded block.
void Sha1FirstBlockPortable(const std::uint8_t block[64], std::uint32_t out[5]);
void Sha1FirstBlockShaNi(const std::uint8_t block[64], std::uint32_t out[5]);

// The compression the library uses: SHA extensions when the processor has
// them, unless a test forced the portable one (valgrind does not know the
// extensions).
void Sha1Compress(std::uint32_t state[5], const std::uint8_t block[64]);
void Sha1FirstBlock(const std::uint8_t block[64], std::uint32_t out[5]);
void Sha1ForcePortable(bool force);
bool Sha1UsingShaNi();

void Sha1Init(std::uint32_t state[5]);
// Digest of a whole message in one call; no partial block is kept between
// calls.
void Sha1(const void* data, std::size_t length, std::uint8_t digest[20]);

}  // namespace brume
