#pragma once
// Where each piece lies in a result line, counted from 0 (the positions in
// the comments count from 1). A full line is 102 bytes, an identity-only
// line the first 45; each is followed by one NUL.
#include <cstddef>

namespace orbal::result {

inline constexpr std::size_t kCheckValueWidth = 4;

inline constexpr std::size_t kIdentityCheckValueAt = 0;  // positions 1-4: over 5-45
inline constexpr std::size_t kIdentityCodesAt = 4;       // positions 5-8
inline constexpr std::size_t kLinkageNumberAt = 8;       // positions 9-25
inline constexpr std::size_t kStayNumberAt = 25;         // positions 26-45
inline constexpr std::size_t kBillingCheckValueAt = 45;  // positions 46-49: over 50-102
inline constexpr std::size_t kBillingCodesAt = 49;       // positions 50-59
inline constexpr std::size_t kBillingFieldsAt = 59;      // positions 60-102
inline constexpr std::size_t kFullLength = 102;
inline constexpr std::size_t kIdentityOnlyLength = 45;

// The two blocks a check value covers.
inline constexpr std::size_t kIdentityBlockAt = kIdentityCodesAt;
inline constexpr std::size_t kIdentityBlockLength = kIdentityOnlyLength - kIdentityBlockAt;
inline constexpr std::size_t kBillingBlockAt = kBillingCodesAt;
inline constexpr std::size_t kBillingBlockLength = kFullLength - kBillingBlockAt;

static_assert(kIdentityCheckValueAt + kCheckValueWidth == kIdentityCodesAt);
static_assert(kIdentityCodesAt + 4 == kLinkageNumberAt && kLinkageNumberAt + 17 == kStayNumberAt);
static_assert(kStayNumberAt + 20 == kIdentityOnlyLength && kIdentityOnlyLength == kBillingCheckValueAt);
static_assert(kBillingCheckValueAt + kCheckValueWidth == kBillingCodesAt && kBillingCodesAt + 10 == kBillingFieldsAt);
static_assert(kBillingFieldsAt + 43 == kFullLength);
static_assert(kIdentityBlockLength == 41 && kBillingBlockLength == 53);

}  // namespace orbal::result
