#pragma once
// Writes the C++ definition of brume::kBuiltinMaterial (layout in
// lib/src/builtin_material.h) from an authority's built-in record.
#include <filesystem>
#include <string>

#include "tools/keyauthority/authority.h"
#include "tools/keyauthority/secret.h"

namespace orbal::keys {

Secret builtinSource(const BuiltinRecord& builtin);

// Reads an authority folder's authority.json, or a built-in export written
// by `orbal-keys builtin`, and writes the source to `output`,
// through a temporary file renamed into place, so that an interrupted build
// never leaves a half-written source that would compile.
void writeBuiltinSourceFile(const std::filesystem::path& input, const std::filesystem::path& output);

}  // namespace orbal::keys
