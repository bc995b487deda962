#pragma once
// The key-image text: eight LF-ended lines. Numeric lines hold 16-bit digits
// in hexadecimal, most significant first, each followed by one space (the
// last too: the library's reader only converts a number when a space ends it).
#include <string_view>

#include "tools/keyauthority/bignum.h"
#include "tools/keyauthority/secret.h"
#include "tools/keyauthority/signing.h"

namespace orbal::keys {

struct KeyImage {
  Bn sealed;
  Certificate cert;
};

// A Secret, because the seal opens with the public key written beside it.
Secret writeKeyImage(const BIGNUM* sealed, const Certificate& cert);

// Strict reading of the format written above: exact digit counts, the
// trailing space after every number, at most 7 characters a number, LF or
// CR LF line ends. Throws std::runtime_error naming the line at fault.
KeyImage readKeyImage(std::string_view text);

}  // namespace orbal::keys
