#include "fmx_utils.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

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

void OpenWithShell(const std::string& path, const std::string& parameters, const std::string& directory,
                   int /*showState*/) {
  const QString target = QFile::decodeName(QByteArray::fromStdString(path));
  const QString folder = QFile::decodeName(QByteArray::fromStdString(directory));
  if (parameters.empty()) {
    QProcess::startDetached(QStringLiteral("xdg-open"), {target}, folder);
  } else {
    QProcess::startDetached(target, QProcess::splitCommand(QFile::decodeName(QByteArray::fromStdString(parameters))),
                            folder);
  }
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
