// orbal-cli: the linkage engine, the batch conversion and the server
// without a desktop. It starts as the desktop program does: the key image is
// loaded from drive A: before any work, and wiped before the process ends.
// Everything about the command line is settled before that: help, the
// version and a refused argument load no key and touch no file.
#include <cstdio>
#include <string>
#include <vector>

#include "base/version_line.h"
#include "cli/commands.h"
#include "cli/convert_arguments.h"
#include "cli/key_session.h"
#include "cli/usage.h"
#include "engine/key_operations.h"

namespace {

int UsageError(const std::string& problem, const std::string& command = {}) {
  const std::string help = command.empty() ? "orbal-cli --help" : "orbal-cli " + command + " --help";
  std::fprintf(stderr, "orbal-cli: %s\nTry '%s'.\n", problem.c_str(), help.c_str());
  return 2;
}

// "--help" or "-h" before any "--" asks for the command's help: a file
// literally named so is given after "--".
bool AsksForHelp(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--") return false;
    if (arg == "--help" || arg == "-h") return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (orbal::AsksForVersion(argc, argv)) {
    std::printf("%s\n", orbal::VersionLine("orbal-cli").c_str());
    return 0;
  }
  if (argc < 2)
    return UsageError("missing command (anonymise, check-value, convert VIDHOSP, serve or probe HOST PORT)");
  const std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(orbal::cli::Usage().data(), stdout);
    return 0;
  }
  const std::string_view help = orbal::cli::CommandHelp(command);
  if (help.empty()) return UsageError("unknown command '" + command + "'");
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (AsksForHelp(args)) {
    std::fwrite(help.data(), 1, help.size(), stdout);
    return 0;
  }

  // A client of a server: it holds no key.
  if (command == "probe") return orbal::cli::RunProbe(args);

  orbal::cli::ConvertArguments convert;
  if (command == "anonymise" || command == "serve" || command == "check-value") {
    if (!args.empty()) return UsageError(command + " takes no argument", command);
  } else {
    std::string problem;
    if (!orbal::cli::ParseConvertArguments(args, convert, problem)) return UsageError(problem, command);
    problem = orbal::cli::UnusableInputReason(convert.input);
    if (problem.empty() && !convert.summaryPath.empty())
      problem = orbal::cli::UnusableSummaryReason(convert.summaryPath);
    if (!problem.empty()) {
      std::fprintf(stderr, "orbal-cli: convert: %s\n", problem.c_str());
      return 2;
    }
  }

  if (const int status = orbal::cli::LoadKeyOrExplain(); status != 0) return status;
  orbal::cli::InstallWipeOnSignals();

  int status = 0;
  if (command == "anonymise")
    status = orbal::cli::RunAnonymise();
  else if (command == "check-value")
    status = orbal::cli::RunCheckValue();
  else if (command == "convert")
    status = orbal::cli::RunConvert(convert);
  else
    status = orbal::cli::RunServe();
  orbal::WipeKey();
  return status;
}
