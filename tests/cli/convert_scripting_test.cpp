// orbal-cli as a script or a scheduler runs it: help and version that load
// no key, refused arguments that touch nothing, the JSON summary read back
// against the report, its own status for records in error, and the audit
// line that reaches the system log.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/windows1252.h"
#include "batch/audit_log.h"
#include "tests/support/program_run.h"

namespace orbal {
namespace {

namespace fs = std::filesystem;
using orbal::testing::CopyProgramInto;
using orbal::testing::DriveA;
using orbal::testing::EnvironmentWith;
using orbal::testing::Outcome;
using orbal::testing::ReadFile;
using orbal::testing::RunProgram;
using orbal::testing::TempDir;

// The demo input from the source tree. Later tests rely on it holding records in error, a repeated
// stay number and a correct first record, and they assert each of these.
const fs::path kExample = fs::path(ORBAL_SOURCE_DIR) / "examples" / "vidhosp_demo.txt";
// The demo key's check value, as tests/engine/key_check_value_reference.py
// computes it without the engine.
constexpr const char* kDemoCheckValue = "7PDYRYZZS6W3XG15C";

// A copy of orbal-cli in a program folder of the test's own, with the
// library and drive A: linked from the build, the system log replaced by a
// file, and the work files and date of an earlier run in place.
class ScriptedConvert : public ::testing::Test {
 protected:
  // Fills tmp/ with files whose contents name an earlier run, and orbal.par with a fixed date.
  // Snapshot can then show whether a run changed, added or removed anything.
  void SetUp() override {
    program_ = CopyProgramInto(dir_.path(), ORBAL_CLI_PATH, ORBAL_BRUME1_PATH);
    fs::create_directory(dir_.path() / "tmp");
    for (const char* name : {"loganohosp.txt", "anohosp.txt", "vidhosp.srt"})
      std::ofstream(dir_.path() / "tmp" / name, std::ios::binary) << "earlier run: " << name;
    std::ofstream(dir_.path() / "orbal.par", std::ios::binary) << "[Local]\r\nDateTt=01/02/2003 04:05:06\r\n";
    // Taken once the earlier run's files are in place; the tests compare later snapshots against
    // this one.
    earlier_ = Snapshot();
    // The preloaded library sends syslog output into this file, named by ORBAL_TEST_SYSLOG_FILE,
    // and SyslogLines reads it back.
    syslog_ = dir_.path() / "syslog";
    // The sanitizer runtime would refuse to come after the preloaded log.
    env_ = EnvironmentWith({"LD_PRELOAD=" ORBAL_SYSLOG_CAPTURE_PATH, "ORBAL_TEST_SYSLOG_FILE=" + syslog_.string(),
                            "ASAN_OPTIONS=detect_leaks=1:verify_asan_link_order=0"});
  }

  // Runs the copied program with empty standard input and env_. folder is handed to RunProgram,
  // and the relative-input test uses it as the current folder.
  Outcome Cli(const std::vector<std::string>& args, const std::string& folder = {}) {
    return RunProgram(program_.string(), args, "", &env_, folder);
  }

  // Every file of the program folder with its contents.
  std::map<std::string, std::string> Snapshot() const {
    // Keys are paths relative to the program folder, and the program file itself is left out. The
    // walk is recursive, so files in tmp/ count too, and any new file shows up as an extra key.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path()))
      if (entry.is_regular_file() && entry.path() != program_)
        files[fs::relative(entry.path(), dir_.path()).string()] = ReadFile(entry.path());
    return files;
  }

  std::string SyslogLines() const { return ReadFile(syslog_); }

  // The JSON file as "path.to.member=value" lines, in the file's order,
  // read by a JSON parser that is not ours.
  static std::vector<std::pair<std::string, std::string>> Flatten(const fs::path& json) {
    TempDir out;
    // The Python walk descends through objects only and prints everything else whole through
    // json.dumps. {"counts":{"ignored":3}} gives "counts.ignored=3", and a string keeps its
    // quotes, which is why the expected values here carry them.
    const std::string script =
        "import json,sys\n"
        "def walk(p,v):\n"
        "  if isinstance(v,dict):\n"
        "    for k,x in v.items(): walk(p+[k],x)\n"
        "  else: print('.'.join(p)+'='+json.dumps(v))\n"
        "walk([],json.load(open(sys.argv[1],encoding='utf-8')))\n";
    const Outcome o = RunProgram(ORBAL_PYTHON, {"-c", script, json.string()});
    EXPECT_EQ(o.status, 0) << o.err;
    std::vector<std::pair<std::string, std::string>> members;
    std::istringstream lines(o.out);
    for (std::string line; std::getline(lines, line);) {
      // The split is at the first '=', so "outcome=\"completed\"" gives the key outcome and the
      // value "\"completed\"", quotes included.
      const auto eq = line.find('=');
      members.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    return members;
  }

  TempDir dir_;
  fs::path program_;
  fs::path syslog_;
  std::vector<std::string> env_;
  std::map<std::string, std::string> earlier_;
};

// Each form of help must print a usage that starts with its own command and exit 0, with nothing
// on standard error and no file changed. That holds even when --help follows an input name.
TEST_F(ScriptedConvert, CommandHelpIsShownAndTouchesNothing) {
  const std::vector<std::vector<std::string>> cases = {
      {"convert", "--help"}, {"convert", "-h"},       {"convert", "vidhosp.txt", "--help"},
      {"serve", "--help"},   {"anonymise", "--help"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const Outcome o = Cli(args);
    EXPECT_EQ(o.status, 0) << o.err;
    // rfind with position 0 can only match at the start, so a result of 0 means the output begins
    // with this text.
    EXPECT_EQ(o.out.rfind("Usage: orbal-cli " + args[0], 0), 0u) << o.out;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(Snapshot(), earlier_);
  }
  EXPECT_NE(Cli({"convert", "--help"}).out.find("--fail-on-errors"), std::string::npos);
  // Help is not a conversion, so no audit line may be logged.
  EXPECT_EQ(SyslogLines(), "");
}

// Whatever is wrong with the input, the last run's work and its date stay,
// no report is written, the reason takes one line and the status is 2.
TEST_F(ScriptedConvert, UnusableInputIsRefusedAndTouchesNothing) {
  // The bad inputs are created in the program folder itself, so earlier_ is taken again
  // afterwards; otherwise the new files would show up as changes.
  const fs::path folder = dir_.path() / "a-folder";
  fs::create_directory(folder);
  const fs::path fifo = dir_.path() / "a-fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path unreadable = dir_.path() / "unreadable.txt";
  fs::copy_file(kExample, unreadable);
  fs::permissions(unreadable, fs::perms::none);
  const fs::path goodInput = dir_.path() / "good.txt";
  fs::copy_file(kExample, goodInput);
  earlier_ = Snapshot();

  struct Case {
    std::vector<std::string> args;
    std::string reason;
  };
  // Each case pairs the arguments with a part of the expected message. After "--", "--help.txt" is
  // a file name rather than an option. A --summary path in a missing folder, or one naming a
  // folder, is refused even though the input is good.
  std::vector<Case> cases = {
      {{"convert", (dir_.path() / "absent.txt").string()}, "introuvable"},
      {{"convert", "--", "--help.txt"}, "introuvable"},
      {{"convert", ""}, "aucun fichier"},
      {{"convert", folder.string()}, "dossier"},
      {{"convert", fifo.string()}, "pas un fichier ordinaire"},
      {{"convert", "/dev/null"}, "pas un fichier ordinaire"},
      {{"convert", "--summary", (dir_.path() / "no-folder" / "s.json").string(), goodInput.string()}, "--summary"},
      {{"convert", "--summary", folder.string(), goodInput.string()}, "dossier"},
  };
  // Root reads every file, so the case cannot arise for it.
  if (::geteuid() != 0) cases.push_back({{"convert", unreadable.string()}, "unreadable.txt"});
  // Every refusal must give status 2, print nothing on standard output and change no file. Its
  // message must begin "orbal-cli: convert: ", hold its reason and take exactly one line, checked
  // by counting newlines.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Outcome o = Cli(c.args);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err.rfind("orbal-cli: convert: ", 0), 0u) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_NE(o.err.find(c.reason), std::string::npos) << o.err;
    EXPECT_EQ(Snapshot(), earlier_);
  }
  EXPECT_EQ(SyslogLines(), "") << "a refused request is no conversion";
}

// A relative input is taken from the current folder, which is not the
// program's folder.
TEST_F(ScriptedConvert, RelativeInputIsTakenFromTheCurrentFolder) {
  // The input exists only under another folder, and the run starts there. The run can succeed only
  // by resolving "in/export.txt" against that current folder, and the report keeps the path as
  // given.
  TempDir elsewhere;
  fs::create_directory(elsewhere.path() / "in");
  fs::copy_file(kExample, elsewhere.path() / "in" / "export.txt");
  const Outcome o = Cli({"convert", "in/export.txt"}, elsewhere.path().string());
  EXPECT_EQ(o.status, 0) << o.err;
  const std::string report = ReadFile(dir_.path() / "tmp" / "loganohosp.txt");
  EXPECT_NE(report.find("in/export.txt"), std::string::npos);
  EXPECT_FALSE(ReadFile(dir_.path() / "tmp" / "anohosp.txt").empty());
}

// Parses the first run of digits at or after at; stoll stops at the first non-digit. For "LUS : 42
// (x)", taken from its start, the result is 42.
std::int64_t NumberAfter(const std::string& text, std::size_t at) {
  return std::stoll(text.substr(text.find_first_of("0123456789", at)));
}

TEST_F(ScriptedConvert, SummaryHoldsTheReportsFiguresAndNoIdentity) {
  // The summary path already holds an older file. The run must replace it and leave no other file
  // beside it in out/.
  const fs::path summaryFile = dir_.path() / "out" / "summary.json";
  fs::create_directory(summaryFile.parent_path());
  std::ofstream(summaryFile) << "the summary of an older run";
  const Outcome o = Cli({"convert", "--summary", summaryFile.string(), kExample.string()});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(std::distance(fs::directory_iterator(summaryFile.parent_path()), fs::directory_iterator{}), 1)
      << "nothing but the summary is left beside it";

  std::map<std::string, std::string> json;
  std::vector<std::int64_t> errorFigures;
  // The errors.* members are kept in the file's order, so they can be compared figure by figure
  // with the report's breakdown.
  for (const auto& [name, value] : Flatten(summaryFile)) {
    json[name] = value;
    if (name.rfind("errors.", 0) == 0) errorFigures.push_back(std::stoll(value));
  }
  const std::string report = ReadFile(dir_.path() / "tmp" / "loganohosp.txt");
  const std::string read = "NOMBRE D'ENREGISTREMENTS LUS      : ";
  // The "LUS" label appears at least twice in the report. Its first figure is compared with
  // vidHospLines and its last with recordsRead.
  EXPECT_EQ(json["counts.vidHospLines"], std::to_string(NumberAfter(report, report.find(read))));
  EXPECT_EQ(json["counts.recordsRead"], std::to_string(NumberAfter(report, report.rfind(read))));
  EXPECT_EQ(json["counts.duplicatesRemoved"],
            std::to_string(NumberAfter(report, report.find("NOMBRE DE DOUBLONS SUR N°HOSP"_w1252))));
  EXPECT_EQ(json["counts.ignored"], std::to_string(NumberAfter(report, report.find("ENREGISTREMENTS IGNORES"))));
  EXPECT_EQ(json["counts.correct"], std::to_string(NumberAfter(report, report.rfind("ENREGISTREMENTS CORRECTS"))));
  EXPECT_EQ(json["counts.inError"], std::to_string(NumberAfter(report, report.find("ENREGISTREMENTS ERRONES"))));
  EXPECT_NE(json["counts.inError"], "0") << "the example holds records in error";
  EXPECT_NE(json["counts.duplicatesRemoved"], "0") << "the example repeats a stay number";

  // Every figure of the breakdown, in the report's order.
  std::vector<std::int64_t> reportFigures;
  // Takes the number just before " (" when it follows ": " or starts the line after blanks. "  12
  // (" and "X : 7 (" give 12 and 7.
  const std::regex figure(R"(^(?:.*: |\s+)(\d+) \()");
  // The search starts at the breakdown heading, so the counts above it are not taken as error
  // figures.
  std::istringstream lines(report.substr(report.find("REPARTITION DES ERREURS")));
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, figure)) reportFigures.push_back(std::stoll(m[1]));
  }
  EXPECT_EQ(errorFigures, reportFigures);

  // String members keep the quotes json.dumps gives them; the input path is compared in its
  // normalised form.
  EXPECT_EQ(json["version"], "\"" ORBAL_VERSION_TEXT "\"");
  EXPECT_EQ(json["input"], "\"" + kExample.lexically_normal().string() + "\"");
  EXPECT_EQ(json["report"], "\"" + (dir_.path() / "tmp" / "loganohosp.txt").string() + "\"");
  EXPECT_EQ(json["anoHosp"], "\"" + (dir_.path() / "tmp" / "anohosp.txt").string() + "\"");
  EXPECT_EQ(json["exitStatus"], "0");
  EXPECT_EQ(json["keyCheckValue"], std::string("\"") + kDemoCheckValue + "\"");
  EXPECT_EQ(json["outcome"], "\"completed\"");
  EXPECT_EQ(json["ctrlZ.stoppedReading"], "false");
  EXPECT_EQ(json["ctrlZ.afterLine"], "null");
  // start must be a UTC time with milliseconds, such as "2024-01-02T03:04:05.678Z" in quotes.
  EXPECT_TRUE(std::regex_match(json["start"], std::regex(R"("\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z")")))
      << json["start"];
  EXPECT_GE(std::stod(json["durationSeconds"]), 0.0);

  // No identity: no social-security number of the input appears.
  const std::string text = ReadFile(summaryFile);
  // The first 13 characters of each input record hold its social-security number, and none of them
  // may appear in the summary.
  std::istringstream input(ReadFile(kExample));
  for (std::string line; std::getline(input, line);) {
    if (line.size() >= 13) {
      EXPECT_EQ(text.find(line.substr(0, 13)), std::string::npos) << line.substr(0, 13);
    }
  }
}

TEST_F(ScriptedConvert, SummaryOfARunStoppedByCtrlZSaysWhere) {
  std::istringstream example(ReadFile(kExample));
  std::string first, second;
  std::getline(example, first);
  std::getline(example, second);
  const fs::path input = dir_.path() / "ctrlz.txt";
  std::ofstream(input, std::ios::binary) << first << "\n" << second << "\n\x1a" << first << "\n";
  const fs::path summaryFile = dir_.path() / "summary.json";
  const Outcome o = Cli({"convert", "--summary", summaryFile.string(), input.string()});
  EXPECT_EQ(o.status, 3) << o.err;
  std::map<std::string, std::string> json;
  for (const auto& [name, value] : Flatten(summaryFile)) json[name] = value;
  EXPECT_EQ(json["ctrlZ.stoppedReading"], "true");
  EXPECT_EQ(json["ctrlZ.file"], "\"input\"");
  EXPECT_EQ(json["ctrlZ.afterLine"], "2");
  EXPECT_EQ(json["exitStatus"], "3");
}

// The clean input holds only the example's first record, and it must first convert with status 0.
// --fail-on-errors then gives 4 only when records are in error, wherever the option stands. The
// report line appears on standard output in every case.
TEST_F(ScriptedConvert, FailOnErrorsGivesItsOwnStatusOnlyForRecordsInError) {
  std::istringstream example(ReadFile(kExample));
  std::string firstCorrect;
  std::getline(example, firstCorrect);
  const fs::path clean = dir_.path() / "clean.txt";
  std::ofstream(clean, std::ios::binary) << firstCorrect << "\n";
  ASSERT_EQ(Cli({"convert", clean.string()}).status, 0) << "the example's first record is correct";

  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"convert", kExample.string()}, 0},
      {{"convert", "--fail-on-errors", kExample.string()}, 4},
      {{"convert", kExample.string(), "--fail-on-errors"}, 4},
      {{"convert", "--fail-on-errors", clean.string()}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Outcome o = Cli(c.args);
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_NE(o.out.find("Fichier ANO-HOSP"), std::string::npos) << "the run itself is the same";
    // Standard error is a file here, as under a scheduler: no progress.
    EXPECT_EQ(o.err, "");
  }
}

// A conversion with records in error, run under --fail-on-errors, must log exactly one audit line
// with status 4.
TEST_F(ScriptedConvert, EveryConversionWritesOneAuditLineWithoutIdentity) {
  const Outcome o = Cli({"convert", "--fail-on-errors", kExample.string()});
  ASSERT_EQ(o.status, 4) << o.err;
  const std::string log = SyslogLines();
  ASSERT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  // Facility user, priority notice: <13>.
  const std::regex line(R"re(<13>orbal-audit\[\d+\]: conversion program=orbal-cli user="([^"]*)" uid=(\d+))re"
                        R"re( input="([^"]*)" read=(\d+) correct=(\d+) in_error=(\d+) duplicates=(\d+))re"
                        R"re( duration_s=\d+\.\d{3} outcome=completed status=4 key_check=(\S+)\n)re");
  // The groups are user name, uid, input path, read, correct, in error, duplicates and check
  // value. <13> is facility user (1) times 8 plus notice (5).
  std::smatch m;
  ASSERT_TRUE(std::regex_match(log, m, line)) << log;
  EXPECT_EQ(m[1], batch::CurrentUserName());
  EXPECT_EQ(m[2], std::to_string(::getuid()));
  EXPECT_EQ(m[3], kExample.lexically_normal().string());
  const std::string report = ReadFile(dir_.path() / "tmp" / "loganohosp.txt");
  const std::string read = "NOMBRE D'ENREGISTREMENTS LUS      : ";
  // read matches the last "LUS" figure, the records read, as counts.recordsRead does in the
  // summary.
  EXPECT_EQ(std::stoll(m[4]), NumberAfter(report, report.rfind(read)));
  EXPECT_EQ(std::stoll(m[5]), NumberAfter(report, report.rfind("ENREGISTREMENTS CORRECTS")));
  EXPECT_EQ(std::stoll(m[6]), NumberAfter(report, report.find("ENREGISTREMENTS ERRONES")));
  EXPECT_EQ(std::stoll(m[7]), NumberAfter(report, report.find("NOMBRE DE DOUBLONS SUR N°HOSP"_w1252)));
  EXPECT_EQ(m[8], kDemoCheckValue);

  // The first 13 characters of each record hold its social-security number, and none may reach the
  // system log.
  std::istringstream input(ReadFile(kExample));
  for (std::string record; std::getline(input, record);) {
    if (record.size() >= 13) {
      EXPECT_EQ(log.find(record.substr(0, 13)), std::string::npos);
    }
  }
}

// --version loads no key and starts no window: a copy of each program with
// the library beside it but no drive A:, and no display, still answers.
TEST(Version, EveryProgramPrintsOneLineWithoutKeyOrWindow) {
  const std::vector<std::string> env =
      EnvironmentWith({"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "ASAN_OPTIONS=verify_asan_link_order=0"});
  // Each program is copied without drive A:, so loading a key could not succeed. The one version
  // line must still come out, and no orbal.par may be created, which shows the program did no run.
  for (const char* built : {ORBAL_CLI_PATH, ORBAL_APP_PATH, ORBAL_KEYS_PATH}) {
    SCOPED_TRACE(built);
    TempDir dir;
    const fs::path program = CopyProgramInto(dir.path(), built, ORBAL_BRUME1_PATH, DriveA::None);
    const Outcome o = RunProgram(program.string(), {"--version"}, "", &env);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out,
              program.filename().string() + " " ORBAL_VERSION_TEXT " (demo key authority: never for real data)\n");
    EXPECT_EQ(o.err, "");
    EXPECT_FALSE(fs::exists(dir.path() / "orbal.par"));
  }
}

}  // namespace
}  // namespace orbal
