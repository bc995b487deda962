#pragma once
// Combines the built-in share 1 with the image's share into the key, by the
// Lagrange coefficients at zero of the coefficient table (2-out-of-5 over
// GF(2^127)).
#include <cstdint>

namespace brume {

// False when the share number has no coefficient pair (anything but 2..5).
bool AssembleKey(std::int16_t shareNumber, const std::uint32_t shareValue[4], std::uint32_t key[4]);

}  // namespace brume
