#include "platform/program_directory.h"

#include <unistd.h>

#include <vector>

namespace orbal {
namespace {

std::string& TestingDirectory() {
  static std::string directory;
  return directory;
}

}  // namespace

std::string ProgramDirectory() {
  if (!TestingDirectory().empty()) return TestingDirectory();
  // /proc/self/exe names the running program even when it was started
  // through a symbolic link or from another folder.
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return "./";  // no /proc: the best that is left is the current folder
    if (static_cast<std::size_t>(n) < buffer.size()) {
      const std::string path(buffer.data(), static_cast<std::size_t>(n));
      return path.substr(0, path.rfind('/') + 1);
    }
    buffer.resize(buffer.size() * 2);
  }
}

void SetProgramDirectoryForTesting(const std::string& directory) {
  TestingDirectory() = directory;
  if (!directory.empty() && directory.back() != '/') TestingDirectory() += '/';
}

}  // namespace orbal
