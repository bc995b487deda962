#pragma once
// The key check value: the linkage number of one fixed, fictitious identity,
// derived through brume1 like any request. Two sites whose check values are
// equal derive with the same key, and so give the same person the same
// linkage number; the value shows nothing that a line of any ANO-HOSP file
// does not already show.
//
// The identity, as the first 22 characters of a VID-HOSP record: the
// social-security number "0000000000000" (no person's number begins with 0),
// born 1 January 1900 ("01011900", ddmmyyyy), sex "1".
#include <string>
#include <string_view>

namespace orbal {

inline constexpr std::string_view kCheckIdentity =
    "0000000000000"
    "01011900"
    "1";

// The 17-character linkage number of kCheckIdentity under the key that
// brume1 holds; empty when it holds none (never loaded, or wiped).
std::string KeyCheckValue();

}  // namespace orbal
