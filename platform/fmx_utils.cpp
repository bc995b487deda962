#include "platform/fmx_utils.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/posix_file.h"
#include "orbal_version.h"

namespace orbal {

void ForceDeleteFile(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    if ((st.st_mode & S_IWUSR) == 0) ::chmod(path.c_str(), st.st_mode | S_IWUSR);
    // Immutable and append-only are the nearest this system has to a file
    // the platform's "system" attribute protects; only a privileged process
    // may clear them, and otherwise the unlink below fails quietly.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      int flags = 0;
      if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0) {
        flags &= ~(FS_IMMUTABLE_FL | FS_APPEND_FL);
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
      }
      ::close(fd);
    }
  }
  ::unlink(path.c_str());
}

constexpr const char* kCopyTag = "copy";

bool ShellCopyFile(const std::string& source, const std::string& destination, const CopyProgress& progress) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return false;
  }
  // The copy has a name only once whole: a copy killed halfway leaves
  // nothing at the destination, and nothing beside it once the next copy ran.
  RemoveFilesOfDeadProcesses(destination, kCopyTag);
  TempFile out;
  if (!out.Create(destination, kCopyTag, false, st.st_mode & 0777)) {
    ::close(in);
    return false;
  }
  const long long total = st.st_size;
  long long copied = 0;
  bool ok = !progress || progress(0, total);
  std::vector<char> block(std::size_t{1} << 20);
  while (ok) {
    const ssize_t n = ::read(in, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    if (WriteAll(out.fd(), block.data(), static_cast<std::size_t>(n)) != 0) {
      ok = false;
      break;
    }
    copied += n;
    ok = !progress || progress(copied, total);
  }
  ::close(in);
  ok = ok && ::fsync(out.fd()) == 0 && out.MoveTo(destination);
  if (!ok) out.Remove();
  return ok;
}

std::optional<VersionNumbers> BuildVersion() {
  return VersionNumbers{ORBAL_VERSION_MAJOR, ORBAL_VERSION_MINOR, ORBAL_VERSION_RELEASE, ORBAL_VERSION_BUILD};
}

ProductVersion GetProductVersion() { return GetProductVersion(BuildVersion()); }

ProductVersion GetProductVersion(const std::optional<VersionNumbers>& numbers) {
  if (!numbers) return {kApplicationTitle, "<nc>", "<nc>", "<nc>"};
  return {kApplicationTitle, std::to_string(numbers->Major) + "." + std::to_string(numbers->Minor),
          std::to_string(numbers->Release), std::to_string(numbers->Build)};
}

}  // namespace orbal
