#pragma once
// The fast identity and billing paths of AnonymiseRequest.
//
// Contract, for every function here and every input: the same codes and the
// same bytes as the plain rules (CheckIdentity, CheckBilling), and the same
// CRC as UpdateCrc16 over the block that the plain rules would give. They
// exist for speed alone. The property tests hold them to this contract, and
// a build with ORBAL_ENGINE_PLAIN_RULES leaves them out: AnonymiseRequest
// then runs the plain rules alone.
#include <cstdint>

#include "engine/anonym.h"

#if defined(__SSE2__) && !defined(ORBAL_ENGINE_PLAIN_RULES)
#define ORBAL_ENGINE_FAST_PATHS 1

namespace orbal::fast {

// The four codes of a 42-byte identity part, already padded.
IdentityCodes CheckIdentityPart(const char* identity);

// The CRC of the 41-byte identity block at `block`, whose pieces (the codes,
// the 17-byte linkage number, the 20-byte stay number) were just stored
// there from `codes`, `linkage` and `stay`.
std::uint16_t IdentityBlockCrc(const char* block, const IdentityCodes& codes, const char* linkage, const char* stay);

// Writes the 53-byte billing block (the ten codes, then the 43 normalised
// bytes) of the 43-byte billing part at `block` and returns its CRC. The 16
// bytes before `part` must be readable.
std::uint16_t WriteBillingBlock(const char* part, char* block);

}  // namespace orbal::fast

#endif
