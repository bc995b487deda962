#pragma once
// An authority's built-in record as the library's own struct, the very
// values that `orbal-keys-builtin` writes as C++ for a build: orbal-keys
// puts them in place of its compiled material to check images of any
// authority with the library's code.
#include "lib/src/builtin_material.h"
#include "tools/keyauthority/authority.h"

namespace orbal::keys {

// Throws std::runtime_error as the source generator does for a value that
// does not fit. The struct holds share 1: the caller wipes it after use.
void fillBuiltinMaterial(const BuiltinRecord& record, brume::BuiltinMaterial& out);

}  // namespace orbal::keys
