#include "lib/src/drive_path.h"

#include <unistd.h>

#include <cstring>

namespace brume {

namespace {

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool Append(char* out, std::size_t outSize, std::size_t& used, const char* text, std::size_t n) {
  if (n >= outSize - used) return false;
  std::memcpy(out + used, text, n);
  used += n;
  out[used] = '\0';
  return true;
}

}  // namespace

bool ResolveDrivePath(const char* path, char* out, std::size_t outSize) {
  if (outSize == 0) return false;
  const std::size_t length = std::strlen(path);
  if (length < 2 || !IsDriveLetter(path[0]) || path[1] != ':') {
    std::size_t used = 0;
    out[0] = '\0';
    return Append(out, outSize, used, path, length);
  }

  // Program directory from /proc/self/exe; readlink does not terminate.
  ssize_t got = readlink("/proc/self/exe", out, outSize - 1);
  if (got <= 0 || static_cast<std::size_t>(got) >= outSize - 1) return false;
  out[got] = '\0';
  char* slash = std::strrchr(out, '/');
  if (slash == nullptr) return false;
  std::size_t used = static_cast<std::size_t>(slash - out) + 1;
  out[used] = '\0';

  const char drive[3] = {static_cast<char>(path[0] | 0x20), ':', '/'};
  if (!Append(out, outSize, used, "dosdevices/", 11) || !Append(out, outSize, used, drive, 3)) {
    return false;
  }
  // "a:image", "a:\image" and "a:/image" all name the same file: the drive
  // has no current folder here, so a path on it starts at its root.
  const char* rest = path + 2;
  while (*rest == '\\' || *rest == '/') ++rest;
  for (; *rest != '\0'; ++rest) {
    const char c = *rest == '\\' ? '/' : *rest;
    if (!Append(out, outSize, used, &c, 1)) return false;
  }
  return true;
}

}  // namespace brume
