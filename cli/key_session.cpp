#include "cli/key_session.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "engine/key_operations.h"
#include "lib/include/brume1.h"
#include "platform/non_dumpable.h"
#include "platform/program_directory.h"

namespace orbal::cli {

namespace {

extern "C" void WipeAndExit(int sig) {
  WipeKeyFromSignal();
  _exit(128 + sig);
}

}  // namespace

std::string DriveAHint(const std::string& programDirectory) {
  const std::string drive = programDirectory + "dosdevices/a:";
  struct stat st {};
  if (::lstat(drive.c_str(), &st) != 0) {
    // Where the key medium is mounted is the site's choice: nothing can
    // guess it, so say how to name it.
    return "Drive A: is missing: make " + drive +
           " a symbolic link to the key medium's mount point, for example\n"
           "  ln -s /media/orbal-key " +
           drive;
  }
  if (S_ISLNK(st.st_mode) && ::stat(drive.c_str(), &st) != 0) {
    std::string target(4096, '\0');
    const ssize_t n = ::readlink(drive.c_str(), target.data(), target.size());
    target.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return "Drive A: " + drive + " points to " + target +
           ", which is not there: mount the key medium, or link drive A: to where it is mounted:\n"
           "  ln -sfn MOUNT-POINT " +
           drive;
  }
  return {};
}

int LoadKeyOrExplain() {
  MakeProcessNonDumpable();
  const std::int32_t result = LoadKey();
  const char* message = LoadFailureMessage(result);
  if (message == nullptr) return 0;
  // The fatal messages go out as UTF-8 whether stderr is a terminal, a pipe
  // or a log file: they are text for people, and a log then shows the same
  // bytes the terminal would have shown.
  std::fprintf(stderr, "%s\n", message);
  if (const std::string hint = DriveAHint(ProgramDirectory()); !hint.empty())
    std::fprintf(stderr, "%s\n", hint.c_str());
  std::fflush(stderr);
  return 1;
}

void WipeKeyFromSignal() {
  std::int32_t result = 0;
  char unused[18] = "0";
  ANODRUV_1("2", &result, "0", "0", "0", unused);
}

void InstallWipeOnSignals() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = WipeAndExit;
  sigemptyset(&action.sa_mask);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, sig);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
}

}  // namespace orbal::cli
