#pragma once
// Where each piece lies in a result line, counted from 0 (the positions in
// the comments count from 1). A full line is kFullResultLength bytes, an
// identity-only line its first kIdentityResultLength; each is followed by
// one NUL.
#include <cstddef>
#include <tuple>

#include "engine/anonym.h"
#include "engine/request_layout.h"

namespace orbal::result {

inline constexpr std::size_t kCheckValueWidth = 4;

inline constexpr std::size_t kIdentityCheckValueAt = 0;  // positions 1-4: over 5-45
inline constexpr std::size_t kIdentityCodesAt = 4;       // positions 5-8
inline constexpr std::size_t kLinkageNumberAt = 8;       // positions 9-25
inline constexpr std::size_t kStayNumberAt = 25;         // positions 26-45
inline constexpr std::size_t kBillingCheckValueAt = 45;  // positions 46-49: over 50-102
inline constexpr std::size_t kBillingCodesAt = 49;       // positions 50-59
inline constexpr std::size_t kBillingFieldsAt = 59;      // positions 60-102

// The two blocks a check value covers.
inline constexpr std::size_t kIdentityBlockAt = kIdentityCodesAt;
inline constexpr std::size_t kIdentityBlockLength = kIdentityResultLength - kIdentityBlockAt;
inline constexpr std::size_t kBillingBlockAt = kBillingCodesAt;
inline constexpr std::size_t kBillingBlockLength = kFullResultLength - kBillingBlockAt;

// The pieces follow each other without a gap.
inline constexpr std::size_t kBillingCodeCount = std::tuple_size_v<decltype(BillingResult::codes)>;
static_assert(kIdentityCheckValueAt + kCheckValueWidth == kIdentityCodesAt);
static_assert(kIdentityCodesAt + std::tuple_size_v<IdentityCodes> == kLinkageNumberAt);
static_assert(kLinkageNumberAt + kLinkageNumberWidth == kStayNumberAt);
static_assert(kStayNumberAt + request::kStayNumber.width == kIdentityResultLength);
static_assert(kIdentityResultLength == kBillingCheckValueAt);
static_assert(kBillingCheckValueAt + kCheckValueWidth == kBillingCodesAt);
static_assert(kBillingCodesAt + kBillingCodeCount == kBillingFieldsAt);
static_assert(kBillingFieldsAt + request::kBillingPartLength == kFullResultLength);

}  // namespace orbal::result
