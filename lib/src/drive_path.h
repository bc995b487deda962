#pragma once
// DOS drive letters on a POSIX system. "x:rest" names "rest" on drive X:,
// and drive X: is the folder (or symbolic link) "dosdevices/x:" in the
// program directory, the folder of the running executable. A site points
// dosdevices/a: at the mount point of its key medium.
#include <cstddef>

namespace brume {

// Writes the POSIX path for path into out (NUL-terminated). A path without a
// drive letter is copied unchanged. Returns false when the program directory
// cannot be read or the result does not fit.
bool ResolveDrivePath(const char* path, char* out, std::size_t outSize);

}  // namespace brume
