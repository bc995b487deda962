#pragma once
// Loading of a key image: the known-answer check of the built-in material,
// reading and verifying the image, keeping its share.
namespace brume {

// path is either a DOS form such as "a:image" (see drive_path.h) or a plain
// POSIX path. Labels are 6 characters. Returns
//   0 loaded (the share is kept in the library state),
//   1 work memory exhausted when taking the storage, or a share number
//     without a coefficient pair (the share is kept all the same),
//   2 a read failure, a failed verification, or work memory exhausted
//     during a check,
//   3 the file cannot be opened for reading.
int Loader(const char* path, const char* builtinLabel, const char* imageLabel);

}  // namespace brume
