#pragma once
// The key's two operations as both programs run them at start and at exit:
// brume1's load ("0") and wipe ("2"), each under a LibraryTurn so that it
// never overlaps a request of another thread.
#include <cstdint>

namespace orbal {

// Loads the key image from drive A:; 0 when the key is loaded, else the
// library's result code (the key is then not loaded and needs no wipe).
std::int32_t LoadKey();

// Erases the key held by brume1. Safe to call more than once.
void WipeKey();

// The fatal message (UTF-8, for a box or a terminal) for a load result, or
// nullptr for 0. A result the library does not document still gets a
// message, so that no failure can pass for success.
const char* LoadFailureMessage(std::int32_t result);

}  // namespace orbal
