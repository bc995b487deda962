/*
 * Returns the material set by UseBuiltinMaterial, or kBuiltinMaterial while none is set or after
 * null is passed.
 */
#include "lib/src/builtin_material.h"

namespace brume {

namespace {

const BuiltinMaterial* gInUse = nullptr;

}  // namespace

const BuiltinMaterial& BuiltinMaterialInUse() { return gInUse ? *gInUse : kBuiltinMaterial; }

void UseBuiltinMaterial(const BuiltinMaterial* material) { gInUse = material; }

}  // namespace brume
