/*
 * Checks a convert request before any work starts. ParseConvertArguments turns the words after
 * "convert" into a ConvertArguments and refuses usage errors. UnusableInputReason and
 * UnusableSummaryReason then test the file system, returning an empty string when the path will
 * do, or else one French line in UTF-8.
 */
#include "cli/convert_arguments.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/posix_file.h"
#include "base/windows1252.h"
#include "batch/report.h"

namespace orbal::cli {

namespace {

// batch::FailureReason gives Windows-1252 text; these lines are UTF-8, so it is converted here.
std::string Reason(int errorNumber) { return Windows1252ToUtf8(batch::FailureReason(errorNumber)); }

}  // namespace

bool ParseConvertArguments(const std::vector<std::string>& args, ConvertArguments& parsed, std::string& problem) {
  std::vector<std::string> inputs;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An input is any word after "--", an empty word, a word not starting with '-', or "-" alone;
    // so "-x" is refused as an option, but "convert -- -x" takes it as the file.
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      inputs.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--fail-on-errors") {
      parsed.failOnErrors = true;
    } else if (arg == "--summary") {
      // A missing or empty word after --summary is refused, so an empty summaryPath always means
      // "no summary".
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        problem = "--summary needs a file name";
        return false;
      }
      parsed.summaryPath = args[++i];
    } else {
      problem = "convert has no option '" + arg + "' (a file whose name starts with '-': convert -- " + arg + ")";
      return false;
    }
  }
  // Zero operands and two or more are both refused, each with its own message.
  if (inputs.size() != 1) {
    problem = inputs.empty() ? "convert needs the VID-HOSP file" : "convert takes exactly one VID-HOSP file";
    return false;
  }
  parsed.input = inputs.front();
  return true;
}

std::string UnusableInputReason(const std::string& path) {
  if (path.empty()) return "aucun fichier VID-HOSP indiqué";
  const std::string named = "fichier VID-HOSP " + path;
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file is accepted.
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return "fichier VID-HOSP introuvable : " + path;
    return named + " : " + Reason(errno);
  }
  if (S_ISDIR(st.st_mode)) return named + " : c'est un dossier, pas un fichier";
  if (!S_ISREG(st.st_mode)) return named + " : ce n'est pas un fichier ordinaire";
  // Readability is what an open says, whoever the process runs as.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return named + " : " + Reason(errno);
  ::close(fd);
  return {};
}

std::string UnusableSummaryReason(const std::string& path) {
  // The folder must exist, be a directory, and pass access() for writing and searching.
  const std::string folder = FolderOf(path);
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return "--summary " + path + " : " + Reason(errno);
  if (!S_ISDIR(st.st_mode)) return "--summary " + path + " : " + folder + " n'est pas un dossier";
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return "--summary " + path + " : " + Reason(errno);
  struct stat target {};
  // An existing regular file at the path is accepted, since it is replaced; only a directory there
  // is refused.
  if (::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode))
    return "--summary " + path + " : c'est un dossier, pas un fichier";
  return {};
}

}  // namespace orbal::cli
