#pragma once
// The one export of libbrume1.so. On 32-bit Windows this entry is the
// stdcall symbol _ANODRUV_1@24; here it is the undecorated C symbol with the
// platform's own calling convention and pointer width.
//
// op     first character chooses: '0' load "a:image", '1' derive, '2' wipe.
// code   set to 0 on entry; a load stores its result there (0 loaded,
//        1 memory or share number, 2 not conforming or altered, 3 absent).
// nir    13 characters, birth 8 characters, sex 1 character (derive only).
// out    derive writes exactly 17 characters, out[0..16], no terminator.
// Returns the operation character, or 0 after a wipe. Calls must not overlap.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

__attribute__((visibility("default"))) char ANODRUV_1(const char* op, int32_t* code, const char* nir, const char* birth,
                                                      const char* sex, char* out);

#ifdef __cplusplus
}
#endif
