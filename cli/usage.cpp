/*
 * Holds the fixed help texts of orbal-cli as string views and picks one by command name. Usage
 * returns the whole program's text. CommandHelp returns the longer text of one command, matched by
 * exact, case-sensitive name, or an empty view. The texts state exit statuses, file locations and
 * signal behaviour that scripts rely on. A change to a command therefore needs its own text and
 * kUsage changed together.
 */
#include "cli/usage.h"

namespace orbal::cli {

namespace {

// Promises that each answer is written before the next line is read, so a driving program can wait
// for one result per line it sends. The 23-to-42 character form is repeated word for word in
// kUsage.
constexpr std::string_view kAnonymiseHelp =
    "Usage: orbal-cli anonymise\n"
    "\n"
    "Read request lines on standard input (one stay per line: an 85-character\n"
    "VID-HOSP record, or its first 23 to 42 identity characters; LF or CR LF line\n"
    "ends) and write one result line per request on standard output, in order.\n"
    "Bytes pass through unchanged (Windows-1252 in, Windows-1252 out). Each answer\n"
    "is written before the next line is awaited, so a program can drive it line\n"
    "by line.\n";

// Exit statuses 0 to 4 here must match the list at the end of kUsage. Status 2 is promised before
// any side effect, and '--' lets a file named like '-x' be converted.
constexpr std::string_view kConvertHelp =
    "Usage: orbal-cli convert [--summary FILE] [--fail-on-errors] [--] VIDHOSP\n"
    "\n"
    "Convert the VID-HOSP file VIDHOSP into an ANO-HOSP file and a processing\n"
    "report under tmp/ beside the program (sorting by stay number, dropping\n"
    "repeated stay numbers), as the desktop program's local processing does.\n"
    "A relative path is taken from the current folder.\n"
    "\n"
    "VIDHOSP must be a readable regular file: a path that names nothing, a folder\n"
    "or a device is refused with status 2 before anything is touched (no work\n"
    "file deleted, no report, no date stored). '--' ends the options, for a file\n"
    "whose name starts with '-'.\n"
    "\n"
    "  --summary FILE    Also write the run's summary as a JSON object to FILE\n"
    "                    (replaced whole once complete): version, input, times,\n"
    "                    counts, errors by field and cause, Ctrl-Z, paths, exit\n"
    "                    status, key check value. No identity, no record.\n"
    "  --fail-on-errors  Exit with status 4 when the run completed but records\n"
    "                    are in error.\n"
    "\n"
    "Exit status: 0 completed; 1 the run failed (the report says why); 2 usage\n"
    "error or unusable input; 3 a Ctrl-Z character (end of a DOS text file)\n"
    "stopped the reading with more records after it: the records before it are\n"
    "converted, the rest is not; 4 with --fail-on-errors, records in error.\n"
    "A progress indicator shows on standard error when it is a terminal, and\n"
    "nothing of the kind otherwise.\n";

// Names the fixed fictitious identity whose linkage number is the check value; kProbeHelp and
// kUsage repeat the same identity, so all three change together.
constexpr std::string_view kCheckValueHelp =
    "Usage: orbal-cli check-value\n"
    "\n"
    "Print the key check value: the linkage number of the fictitious identity\n"
    "0000000000000, born 01/01/1900, sex 1. Sites that print the same value derive\n"
    "with the same key.\n";

// The journal priorities <3>, <4> and <6> are the syslog levels for error, warning and
// information, so 'journalctl -p warning' keeps the fatal and refusal lines only.
constexpr std::string_view kServeHelp =
    "Usage: orbal-cli serve\n"
    "\n"
    "Run the e-ORBAL server: answer request lines from the authorised addresses\n"
    "on the configured TCP port (8007 unless configured) until SIGINT or SIGTERM.\n"
    "SIGHUP rereads the port and the authorised addresses from orbal.par without\n"
    "closing the open connections; SIGUSR1 writes the counters (requests\n"
    "answered, connections accepted and refused, connections open). Log lines go\n"
    "to standard output; when it is the journal (JOURNAL_STREAM), each carries\n"
    "its priority: <3> fatal, <4> refusal, <6> the rest.\n";

// Describes the answer form a probe accepts: 45 characters, then a NUL. Exit status 1 covers both
// no answer and a wrong one, told apart only by the line on standard error.
constexpr std::string_view kProbeHelp =
    "Usage: orbal-cli probe HOST PORT [--expect LINKAGE]\n"
    "\n"
    "Send one known-answer request to the e-ORBAL server at HOST:PORT (IPv4) and\n"
    "check the form of its answer. The request is the identity of the key check\n"
    "value (social-security number 0000000000000, born 01/01/1900, sex 1) with a\n"
    "blank stay number; the answer must be 45 characters and a NUL, with a right\n"
    "check value, the expected field codes, a well-formed linkage number and the\n"
    "stay number given back. With --expect, the linkage number must also be\n"
    "LINKAGE: the key check value of the server's key ('orbal-cli check-value'\n"
    "where the key is). Loads no key; gives up after 5 seconds. The server logs\n"
    "the probe's connection like any client's: the probing machine's address must\n"
    "be authorised.\n"
    "\n"
    "Exit status: 0 the answer is right (the linkage number is printed); 1 no\n"
    "answer or a wrong one (one line on standard error says which); 2 usage error.\n";

// States 128+N for a signal end, so SIGTERM (15) gives 143, and that no setting comes from the
// environment; every listed file is found beside the program.
constexpr std::string_view kUsage =
    "Usage: orbal-cli COMMAND [ARGUMENTS]\n"
    "       orbal-cli COMMAND --help\n"
    "\n"
    "Commands:\n"
    "  anonymise       Read request lines on standard input (one stay per line:\n"
    "                  an 85-character VID-HOSP record, or its first 23 to 42\n"
    "                  identity characters; LF or CR LF line ends) and write one\n"
    "                  result line per request on standard output, in order.\n"
    "  convert VIDHOSP Convert the VID-HOSP file VIDHOSP into an ANO-HOSP file and\n"
    "                  a processing report (sorting by stay number, dropping\n"
    "                  repeated stay numbers), as the desktop program's local\n"
    "                  processing does; --summary FILE, --fail-on-errors.\n"
    "  check-value     Print the key check value: the linkage number of the\n"
    "                  fictitious identity 0000000000000, born 01/01/1900, sex 1.\n"
    "                  Sites that print the same value derive with the same key.\n"
    "  serve           Run the e-ORBAL server: answer request lines from the\n"
    "                  authorised addresses on the configured TCP port (8007\n"
    "                  unless configured) until SIGINT or SIGTERM.\n"
    "  probe HOST PORT Check that an e-ORBAL server answers the request of the\n"
    "                  key check value as it should (loads no key).\n"
    "  --help, -h      Show this text.\n"
    "  --version       Show the version and the key authority of this build.\n"
    "\n"
    "Files, all found beside the orbal-cli program (never in the current folder):\n"
    "  dosdevices/a:/image  the key image, read from drive A: at start-up; point\n"
    "                       dosdevices/a: at the key medium's mount point\n"
    "  orbal.par            the parameter file (server port and authorised\n"
    "                       addresses, date of the last local run)\n"
    "  tmp/                 the work files and report of a conversion\n"
    "\n"
    "No setting comes from the environment. Each conversion writes one line to\n"
    "the system log (identifier orbal-audit): 'journalctl -t orbal-audit'.\n"
    "\n"
    "Exit status: 0 on success; 1 when the key image cannot be loaded or a command\n"
    "fails; 2 for a usage error; 3 when convert stopped at a Ctrl-Z character\n"
    "(end of a DOS text file) with more records after it: the records before it\n"
    "are converted, the rest is not (the report says after which line); 4 for\n"
    "convert --fail-on-errors with records in error; 128+N when ended by signal N\n"
    "(the key is wiped first).\n";

}  // namespace

// The view points at a constant with static storage, so it stays valid for the whole run.
std::string_view Usage() { return kUsage; }

// Only the five command names match; '--help', '--version' and any other text, such as 'Convert',
// fall through to the empty view.
std::string_view CommandHelp(std::string_view command) {
  if (command == "anonymise") return kAnonymiseHelp;
  if (command == "convert") return kConvertHelp;
  if (command == "serve") return kServeHelp;
  if (command == "check-value") return kCheckValueHelp;
  if (command == "probe") return kProbeHelp;
  // Callers can test the result with empty() to tell an unknown command.
  return {};
}

}  // namespace orbal::cli
