// orbal-cli: the linkage engine, the batch conversion and the server
// without a desktop. It starts as the desktop program does: the key image is
// loaded from drive A: before any work, and wiped before the process ends.
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/commands.h"
#include "cli/key_session.h"
#include "engine/key_operations.h"

namespace {

constexpr const char* kUsage =
    "Usage: orbal-cli COMMAND\n"
    "\n"
    "Commands:\n"
    "  anonymise       Read request lines on standard input (one stay per line:\n"
    "                  an 85-character VID-HOSP record, or its first 23 to 42\n"
    "                  identity characters; LF or CR LF line ends) and write one\n"
    "                  result line per request on standard output, in order.\n"
    "                  Bytes pass through unchanged (Windows-1252 in, Windows-1252\n"
    "                  out). Each answer is written before the next line is\n"
    "                  awaited, so a program can drive it line by line.\n"
    "  convert VIDHOSP Convert the VID-HOSP file VIDHOSP into an ANO-HOSP file and\n"
    "                  a processing report (sorting by stay number, dropping\n"
    "                  repeated stay numbers), as the desktop program's local\n"
    "                  processing does.\n"
    "  check-value     Print the key check value: the linkage number of the\n"
    "                  fictitious identity 0000000000000, born 01/01/1900, sex 1.\n"
    "                  Sites that print the same value derive with the same key.\n"
    "  serve           Run the e-ORBAL server: answer request lines from the\n"
    "                  authorised addresses on the configured TCP port (8007\n"
    "                  unless configured) until SIGINT or SIGTERM.\n"
    "  --help, -h      Show this text.\n"
    "\n"
    "Files, all found beside the orbal-cli program (never in the current folder):\n"
    "  dosdevices/a:/image  the key image, read from drive A: at start-up; point\n"
    "                       dosdevices/a: at the key medium's mount point\n"
    "  orbal.par            the parameter file (server port and authorised\n"
    "                       addresses, date of the last local run)\n"
    "  tmp/                 the work files and report of a conversion\n"
    "\n"
    "No setting comes from the command line or the environment.\n"
    "\n"
    "Exit status: 0 on success; 1 when the key image cannot be loaded or a command\n"
    "fails; 2 for a usage error; 3 when convert stopped at a Ctrl-Z character\n"
    "(end of a DOS text file) with more records after it: the records before it\n"
    "are converted, the rest is not (the report says after which line); 128+N\n"
    "when ended by signal N (the key is wiped first).\n";

int UsageError(const std::string& problem) {
  std::fprintf(stderr, "orbal-cli: %s\nTry 'orbal-cli --help'.\n", problem.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return UsageError("missing command (anonymise, check-value, convert VIDHOSP or serve)");
  const std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }

  enum class Command { Anonymise, CheckValue, Convert, Serve } chosen;
  if (command == "anonymise") {
    if (argc != 2) return UsageError("anonymise takes no argument");
    chosen = Command::Anonymise;
  } else if (command == "check-value") {
    if (argc != 2) return UsageError("check-value takes no argument");
    chosen = Command::CheckValue;
  } else if (command == "convert") {
    if (argc != 3) return UsageError("convert takes exactly one argument: the VID-HOSP file");
    chosen = Command::Convert;
  } else if (command == "serve") {
    if (argc != 2) return UsageError("serve takes no argument");
    chosen = Command::Serve;
  } else {
    return UsageError("unknown command '" + command + "'");
  }

  if (const int status = orbal::cli::LoadKeyOrExplain(); status != 0) return status;
  orbal::cli::InstallWipeOnSignals();

  int status = 0;
  switch (chosen) {
    case Command::Anonymise:
      status = orbal::cli::RunAnonymise();
      break;
    case Command::CheckValue:
      status = orbal::cli::RunCheckValue();
      break;
    case Command::Convert:
      status = orbal::cli::RunConvert(argv[2]);
      break;
    case Command::Serve:
      status = orbal::cli::RunServe();
      break;
  }
  orbal::WipeKey();
  return status;
}
