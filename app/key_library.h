#pragma once
// The desktop program's two calls of brume1: load the key image from drive
// A: at start-up and wipe the key at shut-down. Tests give their own.
#include <cstdint>
#include <functional>

namespace orbal::app {

struct KeyLibrary {
  // Operation "0": 0 when the key is loaded, else 1, 2 or 3.
  std::function<std::int32_t()> load;
  // Operation "2".
  std::function<void()> wipe;
};

// The real library, each call taking its turn with the engine's calls. Its
// load first closes the process's memory to other processes.
KeyLibrary Brume1KeyLibrary();

}  // namespace orbal::app
