#include "batch/conversion.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "base/windows1252.h"
#include "batch/audit_log.h"
#include "batch/sort_step.h"
#include "batch/work_folder_lock.h"
#include "engine/anonym.h"
#include "orbal_version.h"
#include "tests/batch/batch_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/vidhosp_record.h"

namespace orbal::batch::testing {
namespace {

namespace fs = std::filesystem;

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

std::string ExpectedReport(const std::string& fixture, const std::string& input) {
  std::string text = Fixture(fixture);
  const std::string version = "ORBAL " + std::to_string(ORBAL_VERSION_MAJOR) + "." +
                              std::to_string(ORBAL_VERSION_MINOR) + "." + std::to_string(ORBAL_VERSION_RELEASE) + "." +
                              std::to_string(ORBAL_VERSION_BUILD);
  ReplaceAll(text, "@VERSION@", version);
  ReplaceAll(text, "@INPUT@", Utf8ToWindows1252(input));
  ReplaceAll(text, "@SORTED@", Utf8ToWindows1252(SortedPath()));
  return text;
}

// The date line changes with every run: its form is checked here and its
// value masked, so that the rest compares byte for byte.
std::string MaskDate(std::string report) {
  const std::string prefix = "\r\nDATE DE TRAITEMENT : ";
  const std::size_t at = report.find(prefix);
  EXPECT_NE(at, std::string::npos);
  if (at == std::string::npos) return report;
  const std::size_t from = at + prefix.size();
  const std::size_t to = report.find("\r\n", from);
  const std::string moment = Windows1252ToUtf8(report.substr(from, to - from));
  static const std::regex form(
      "(lundi|mardi|mercredi|jeudi|vendredi|samedi|dimanche) [0-9]{1,2} "
      "(janvier|février|mars|avril|mai|juin|juillet|août|septembre|octobre|novembre|décembre) "
      "[0-9]{4} - [0-9]{2}:[0-9]{2}:[0-9]{2}");
  EXPECT_TRUE(std::regex_match(moment, form)) << moment;
  report.replace(from, to - from, "@DATE@");
  return report;
}

// What the ANO-HOSP file must hold for a sorted file: one engine result per
// non-blank line read before any Ctrl-Z, each ended by CR LF.
std::string ExpectedAnoHosp(std::string sorted) {
  if (const auto z = sorted.find('\x1a'); z != std::string::npos) sorted.resize(z);
  std::string out;
  std::size_t begin = 0;
  while (begin < sorted.size()) {
    std::size_t end = sorted.find("\r\n", begin);
    if (end == std::string::npos) end = sorted.size();
    const std::string line = sorted.substr(begin, end - begin);
    begin = end + 2;
    if (std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) <= 32; })) continue;
    out += ProcessRequest(line).withoutNul();
    out += "\r\n";
  }
  return out;
}

std::set<std::string> WorkFolderContents() {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(WorkDirectory())) names.insert(entry.path().filename().string());
  return names;
}

// Correct records with the stay numbers H0 to H<count - 1>, in that order.
std::string NumberedRecords(int count) {
  std::string input;
  orbal::testing::VidHospRecord record;
  for (int i = 0; i < count; ++i) {
    record.stayNumber = "H" + std::to_string(i);
    input += record.Line() + "\r\n";
  }
  return input;
}

struct EndToEndCase {
  const char* name;
  const char* input;
  const char* expectedSorted;
  const char* expectedReport;
  std::int32_t read, ignored, inError;
  bool stoppedAtCtrlZ;
  // The default takes the sorted records from the sort's memory; a budget
  // this small makes the sort go through runs, and the loop read the file.
  std::size_t sortMemoryBudget = ConversionSettings{}.sortMemoryBudget;
};

void PrintTo(const EndToEndCase& c, std::ostream* os) { *os << c.name; }

class EndToEnd : public ProgramDirectoryTest, public ::testing::WithParamInterface<EndToEndCase> {};

TEST_P(EndToEnd, SortedFileAnoHospAndReportAreExact) {
  const EndToEndCase& c = GetParam();
  const std::string input = FixturePath(c.input);
  const std::string inputBefore = ReadBytes(input);
  RecorderView view;
  ConversionSettings settings;
  settings.sortMemoryBudget = c.sortMemoryBudget;

  const ConversionResult result = RunConversion(input, view, settings);

  EXPECT_EQ(result.outcome, ConversionOutcome::Completed);
  EXPECT_TRUE(view.errors.empty());
  EXPECT_EQ(view.opened, std::vector<std::string>{ReportPath()});
  EXPECT_EQ(view.busy, (std::vector<bool>{true, false}));
  EXPECT_EQ(ReadBytes(SortedPath()), Fixture(c.expectedSorted));
  EXPECT_EQ(ReadBytes(AnoHospPath()), ExpectedAnoHosp(Fixture(c.expectedSorted)));
  EXPECT_EQ(MaskDate(ReadBytes(ReportPath())), ExpectedReport(c.expectedReport, input));
  EXPECT_EQ(result.counters.RecordsRead, c.read);
  EXPECT_EQ(result.counters.RecordsIgnored, c.ignored);
  EXPECT_EQ(result.counters.RecordsInError, c.inError);
  EXPECT_EQ(result.stoppedAtCtrlZ, c.stoppedAtCtrlZ);
  EXPECT_EQ(ReadBytes(input), inputBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, EndToEnd,
    ::testing::Values(
        // Repeated and identical stay numbers, an empty line and a line of
        // spaces, an identity-only line and a line of a rejected length.
        EndToEndCase{"DuplicatesCrLf", "duplicates_crlf.txt", "duplicates.expected.srt", "duplicates.expected.report",
                     7, 2, 2, false},
        // The same records with LF line ends give the same result.
        EndToEndCase{"DuplicatesLf", "duplicates_lf.txt", "duplicates.expected.srt", "duplicates.expected.report", 7, 2,
                     2, false},
        // A Ctrl-Z inside the first line ends the input there, before the sort:
        // the lines after it are neither sorted nor converted.
        EndToEndCase{"CtrlZ", "ctrl_z.txt", "ctrl_z.expected.srt", "ctrl_z.expected.report", 1, 0, 1, true},
        // A Ctrl-Z after the last record, or before its line end, leaves nothing out.
        EndToEndCase{"CtrlZFinal", "ctrl_z_final.txt", "ctrl_z_final.expected.srt", "ctrl_z_final.expected.report", 3,
                     0, 0, false},
        EndToEndCase{"CtrlZBeforeLineEnd", "ctrl_z_before_line_end.txt", "ctrl_z_final.expected.srt",
                     "ctrl_z_final.expected.report", 3, 0, 0, false},
        // Several Ctrl-Z after the last record are no "following" either.
        EndToEndCase{"CtrlZRepeated", "ctrl_z_repeated.txt", "ctrl_z_final.expected.srt",
                     "ctrl_z_final.expected.report", 3, 0, 0, false},
        // Both again with the sorted file read back from the disk.
        EndToEndCase{"DuplicatesFromTheFile", "duplicates_crlf.txt", "duplicates.expected.srt",
                     "duplicates.expected.report", 7, 2, 2, false, 256},
        EndToEndCase{"CtrlZFromTheFile", "ctrl_z.txt", "ctrl_z.expected.srt", "ctrl_z.expected.report", 1, 0, 1, true,
                     256},
        EndToEndCase{"CtrlZFinalFromTheFile", "ctrl_z_final.txt", "ctrl_z_final.expected.srt",
                     "ctrl_z_final.expected.report", 3, 0, 0, false, 256},
        EndToEndCase{"CtrlZRepeatedFromTheFile", "ctrl_z_repeated.txt", "ctrl_z_final.expected.srt",
                     "ctrl_z_final.expected.report", 3, 0, 0, false, 256}),
    [](const auto& info) { return std::string(info.param.name); });

class Conversion : public ProgramDirectoryTest {};

TEST_F(Conversion, MissingInputGivesTheTwoLinesAndZeroCountsAndOpensTheReport) {
  for (const std::string& input : {std::string(), Dir() + "absent.txt"}) {
    RecorderView view;
    const ConversionResult result = RunConversion(input, view);
    EXPECT_EQ(result.outcome, ConversionOutcome::InputMissing);
    EXPECT_EQ(view.opened, std::vector<std::string>{ReportPath()});
    EXPECT_TRUE(view.errors.empty());
    EXPECT_EQ(MaskDate(ReadBytes(ReportPath())), ExpectedReport("missing_input.expected.report", input));
    EXPECT_EQ(WorkFolderContents(), std::set<std::string>{"loganohosp.txt"});
  }
}

// Small and large files (large ones are deleted while the run goes on), and
// a file set aside by a run that was killed before it could delete it.
TEST_F(Conversion, WorkFilesOfAnEarlierRunAreDeletedEvenReadOnly) {
  fs::create_directories(WorkDirectory());
  const std::string large((std::size_t{2} << 20) + 1, 'x');
  for (const std::string& path : {ReportPath(), AnoHospPath(), SortedPath(), SortScratchPath()}) {
    WriteBytes(path, path == SortedPath() ? large : "earlier run\r\n");
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  }
  WriteBytes(WorkDirectory() + ".discarded-1-1", large);
  RecorderView view;
  RunConversion(Dir() + "absent.txt", view);
  EXPECT_EQ(WorkFolderContents(), std::set<std::string>{"loganohosp.txt"});
  EXPECT_EQ(ReadBytes(ReportPath()).find("earlier run"), std::string::npos);
}

TEST_F(Conversion, DeleteWorkFilesLeavesOtherFilesAlone) {
  fs::create_directories(WorkDirectory());
  for (const std::string& path : {ReportPath(), AnoHospPath(), SortedPath(), SortScratchPath()})
    WriteBytes(path, path == AnoHospPath() ? std::string(std::size_t{3} << 20, 'x') : "earlier run\r\n");
  WriteBytes(WorkDirectory() + "notes.txt", "kept");
  DeleteWorkFiles(ReportPath());
  EXPECT_EQ(WorkFolderContents(), std::set<std::string>{"notes.txt"});
}

TEST_F(Conversion, RefusedSortProfileIsReportedAndLeavesNoAnoHosp) {
  ConversionSettings settings;
  std::string profile = SortProfile();
  ReplaceAll(profile, "FILTER(DUPLICATES,KEYS)", "FILTER(DUPLICATES,RECORDS)");
  settings.sortProfile = profile;
  RecorderView view;

  const ConversionResult result = RunConversion(FixturePath("duplicates_crlf.txt"), view, settings);

  EXPECT_EQ(result.outcome, ConversionOutcome::SortFailed);
  EXPECT_TRUE(view.opened.empty());
  ASSERT_EQ(view.errors.size(), 1u);
  EXPECT_EQ(view.errors[0].rfind("ERREUR GRAVE : problème lors de la création du fichier ANO-HOSP !"_w1252, 0), 0u);
  EXPECT_NE(view.errors[0].find("ERREUR FATALE : le tri du fichier VID-HOSP a échoué ("_w1252), std::string::npos);
  EXPECT_EQ(WorkFolderContents(), std::set<std::string>{"loganohosp.txt"});
  const std::string report = ReadBytes(ReportPath());
  EXPECT_NE(report.find("\r\n=> Traitement interrompu : aucun fichier ANO-HOSP n'a été créé !\r\n"_w1252),
            std::string::npos);
  EXPECT_EQ(report.find("=> Aucun doublon"), std::string::npos);
  EXPECT_EQ(report.find("AVERTISSEMENTS"), std::string::npos);
  EXPECT_NE(report.find("NOMBRE D'ENREGISTREMENTS ERRONES  : 0 (0,0%)\r\n"), std::string::npos);
}

// A record whose linkage number the library refused would carry '?' in its
// place and pass for a converted one: the run fails instead, whether the
// records come from the sort's memory or from the sorted file.
TEST_F(Conversion, ALinkageNumberTheLibraryRefusedEndsTheRunWithoutAnoHosp) {
  for (const std::size_t budget : {std::size_t{128} << 20, std::size_t{256}}) {
    ConversionSettings settings;
    settings.sortMemoryBudget = budget;
    RecorderView view;
    ConversionResult result;
    {
      const KeyWipedForScope wiped;
      result = RunConversion(FixturePath("duplicates_crlf.txt"), view, settings);
    }
    EXPECT_EQ(result.outcome, ConversionOutcome::LinkageRefused) << budget;
    // The status orbal-cli convert ends with.
    EXPECT_EQ(PlainExitStatus(result), 1) << budget;
    EXPECT_FALSE(fs::exists(AnoHospPath())) << budget;
    EXPECT_TRUE(view.opened.empty()) << budget;
    // Two blank lines sort first, and need no linkage number.
    const std::string failure(
        "ERREUR FATALE : la bibliothèque de chaînage a refusé de calculer le numéro anonyme de la ligne n°3 (clé "
        "non chargée) !"_w1252);
    ASSERT_EQ(view.errors.size(), 1u) << budget;
    EXPECT_NE(view.errors[0].find(failure), std::string::npos) << budget;
    const std::string report = ReadBytes(ReportPath());
    EXPECT_NE(report.find(failure + "\r\n=> Traitement interrompu"), std::string::npos) << budget;
    EXPECT_EQ(report.find('?'), std::string::npos) << budget;
  }
}

// Stay numbers drawn from a small range so that some repeat; the expected
// sorted file is made here by a plain stable sort and first-wins filter.
TEST_F(Conversion, InputLargerThanTheSortBudgetIsSortedInRunsAndMerged) {
  std::vector<std::string> lines;
  std::uint32_t seed = 12345;
  for (int i = 0; i < 3000; ++i) {
    seed = seed * 1103515245u + 12345u;
    char stay[21];
    std::snprintf(stay, sizeof stay, "H%-19u", (seed >> 8) % 2600);
    lines.push_back("1850375123456150319851" + std::string(stay) + "0A10100010000012345000000000000000110000000");
  }
  std::string input;
  for (const auto& l : lines) input += l + "\r\n";
  WriteBytes(Dir() + "big.txt", input);

  std::vector<std::string> expected = lines;
  const auto key = [](const std::string& line) { return line.substr(22, 20); };
  std::stable_sort(expected.begin(), expected.end(),
                   [&](const std::string& a, const std::string& b) { return key(a) < key(b); });
  expected.erase(std::unique(expected.begin(), expected.end(),
                             [&](const std::string& a, const std::string& b) { return key(a) == key(b); }),
                 expected.end());
  std::string expectedSorted;
  for (const auto& l : expected) expectedSorted += l + "\r\n";
  ASSERT_LT(expected.size(), lines.size());

  ConversionSettings settings;
  settings.sortMemoryBudget = 16 * 1024;
  RecorderView view;
  const ConversionResult result = RunConversion(Dir() + "big.txt", view, settings);

  EXPECT_EQ(result.outcome, ConversionOutcome::Completed);
  EXPECT_EQ(ReadBytes(SortedPath()), expectedSorted);
  EXPECT_EQ(result.sortProcessed, 3000);
  EXPECT_EQ(result.sortFiltered, static_cast<std::int64_t>(lines.size() - expected.size()));
  EXPECT_EQ(result.counters.RecordsRead, static_cast<std::int32_t>(expected.size()));
  // Temporary runs are gone; only the three work files stay.
  EXPECT_EQ(WorkFolderContents(), (std::set<std::string>{"anohosp.txt", "loganohosp.txt", "vidhosp.srt"}));
}

// The record loop fed by the sort while it writes, from its memory or from
// its last merge, against the loop reading the sorted file back: varied
// records (repeats, errors, blank lines, lengths, LF and CR LF) give the
// same files, report and counts either way.
TEST_F(Conversion, RecordsFromTheSortGiveTheBytesOfTheSortedFileReadBack) {
  std::string input;
  std::uint32_t seed = 2024;
  auto next = [&seed](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  for (int i = 0; i < 4000; ++i) {
    char stay[21];
    std::snprintf(stay, sizeof stay, "%c%-19u", "HS0"[next(3)], next(3500));
    std::string line = "1850375123456150319851" + std::string(stay) + "0A10100010000012345000000000000000110000000";
    switch (next(12)) {
      case 0:
        line[3] = 'A';
        break;
      case 1:
        line.resize(next(85));
        break;
      case 2:
        line += std::string(next(40), '9');
        break;
      case 3:
        line.clear();
        break;
      default:
        break;
    }
    input += line + (next(5) == 0 ? "\n" : "\r\n");
  }
  WriteBytes(Dir() + "varied.txt", input);

  for (const std::size_t budget : {ConversionSettings{}.sortMemoryBudget, std::size_t{16} * 1024}) {
    SCOPED_TRACE(budget);
    struct Run {
      std::string sorted, anoHosp, report;
      ConversionResult result;
    };
    auto convert = [&](bool fromTheSort) {
      ConversionSettings settings;
      settings.sortMemoryBudget = budget;
      settings.recordsFromTheSort = fromTheSort;
      RecorderView view;
      Run run;
      run.result = RunConversion(Dir() + "varied.txt", view, settings);
      run.sorted = ReadBytes(SortedPath());
      run.anoHosp = ReadBytes(AnoHospPath());
      run.report = MaskDate(ReadBytes(ReportPath()));
      return run;
    };
    const Run plain = convert(false);
    const Run fast = convert(true);
    ASSERT_EQ(plain.result.outcome, ConversionOutcome::Completed);
    ASSERT_EQ(fast.result.outcome, ConversionOutcome::Completed);
    EXPECT_GT(plain.result.sortFiltered, 0);
    EXPECT_GT(plain.result.counters.RecordsInError, 0);
    EXPECT_TRUE(fast.sorted == plain.sorted);
    EXPECT_TRUE(fast.anoHosp == plain.anoHosp);
    EXPECT_EQ(fast.report, plain.report);
    EXPECT_EQ(fast.result.counters.RecordsRead, plain.result.counters.RecordsRead);
    EXPECT_EQ(fast.result.counters.RecordsIgnored, plain.result.counters.RecordsIgnored);
    EXPECT_EQ(fast.result.counters.RecordsInError, plain.result.counters.RecordsInError);
    EXPECT_EQ(fast.result.sortProcessed, plain.result.sortProcessed);
    EXPECT_EQ(fast.result.sortFiltered, plain.result.sortFiltered);
  }
}

TEST_F(Conversion, UnusableWorkFolderIsAnErrorNeverASuccess) {
  WriteBytes(Dir() + "tmp", "a file where the work folder should be");
  RecorderView view;
  const ConversionResult result = RunConversion(FixturePath("duplicates_crlf.txt"), view);
  EXPECT_EQ(result.outcome, ConversionOutcome::WriteFailed);
  EXPECT_TRUE(view.opened.empty());
  ASSERT_EQ(view.errors.size(), 1u);
  EXPECT_EQ(view.errors[0].rfind("ERREUR GRAVE : problème lors de la création du fichier ANO-HOSP !"_w1252, 0), 0u);
  EXPECT_NE(view.errors[0].find(std::string("ERREUR FATALE : erreur d'écriture dans "_w1252) + ReportPath()),
            std::string::npos);
  EXPECT_EQ(view.busy, (std::vector<bool>{true, false}));
}

// A file-size limit makes the system refuse writes past a set size, as a
// full disk does. The sorted file (32 bytes a line) fits under it; the
// ANO-HOSP file (47 bytes a line) does not.
TEST_F(Conversion, AnoHospWriteFailureIsReportedAndTheTruncatedFileRemoved) {
  std::string input;
  for (int i = 0; i < 300; ++i) {
    char stay[9];
    std::snprintf(stay, sizeof stay, "S%07d", i);
    input += "1850375123456150319851" + std::string(stay) + "\r\n";
  }
  WriteBytes(Dir() + "identities.txt", input);

  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit limited = saved;
  limited.rlim_cur = 12000;
  const auto previousHandler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  RecorderView view;
  const ConversionResult result = RunConversion(Dir() + "identities.txt", view);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previousHandler);

  EXPECT_EQ(result.outcome, ConversionOutcome::WriteFailed);
  EXPECT_TRUE(view.opened.empty());
  ASSERT_EQ(view.errors.size(), 1u);
  const std::string failure = std::string("ERREUR FATALE : erreur d'écriture dans "_w1252) + AnoHospPath() +
                              " (taille maximale de fichier atteinte) !";
  EXPECT_NE(view.errors[0].find(failure), std::string::npos) << view.errors[0];
  EXPECT_FALSE(fs::exists(AnoHospPath()));
  const std::string report = ReadBytes(ReportPath());
  const std::string interrupted =
      "=> Traitement interrompu : le fichier ANO-HOSP incomplet a été supprimé !"_w1252.data();
  EXPECT_NE(report.find("\r\n" + failure + "\r\n" + interrupted + "\r\n"), std::string::npos);
  // The report is whole: its summary follows the failure.
  EXPECT_NE(report.find("   - MNT MAJOR PARC SOINS    : "), std::string::npos);
}

// The records are converted while the sort writes the sorted file; when
// that write then fails (here at a file-size limit, as on a full disk), the
// run is a failed sort, as if no record had been converted.
TEST_F(Conversion, SortedFileWriteFailureUndoesTheConvertedRecords) {
  WriteBytes(Dir() + "vidhosp.txt", NumberedRecords(300));

  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit limited = saved;
  limited.rlim_cur = 12000;
  const auto previousHandler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  RecorderView view;
  const ConversionResult result = RunConversion(Dir() + "vidhosp.txt", view);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previousHandler);

  EXPECT_EQ(result.outcome, ConversionOutcome::SortFailed);
  EXPECT_GT(view.progressCalls, 1) << "the records were converted before the failure showed";
  EXPECT_EQ(result.counters.RecordsRead, 0);
  EXPECT_EQ(result.counters.RecordsInError, 0);
  EXPECT_FALSE(result.stoppedAtCtrlZ);
  ASSERT_EQ(view.errors.size(), 1u);
  EXPECT_NE(view.errors[0].find("ERREUR FATALE : le tri du fichier VID-HOSP a échoué ("_w1252), std::string::npos);
  EXPECT_EQ(WorkFolderContents(), std::set<std::string>{"loganohosp.txt"});
  const std::string report = ReadBytes(ReportPath());
  EXPECT_NE(report.find("\r\n=> Traitement interrompu : aucun fichier ANO-HOSP n'a été créé !\r\n"_w1252),
            std::string::npos);
  EXPECT_EQ(report.find("AVERTISSEMENTS"), std::string::npos);
  // The summary, last in the report, counts nothing.
  const std::string read = "NOMBRE D'ENREGISTREMENTS LUS      : ";
  const std::size_t summary = report.rfind(read);
  ASSERT_NE(summary, std::string::npos);
  EXPECT_EQ(report.substr(summary + read.size(), 3), "0\r\n");
}

// One line without any line break, far longer than the sort's budget: a
// wrong-length record like any other, copied whole into the sorted file and
// cut in the report.
TEST_F(Conversion, LineLongerThanTheSortBudgetIsOneWrongLengthRecord) {
  const std::string endless(300000, 'Z');
  WriteBytes(Dir() + "vidhosp.txt", NumberedRecords(3) + endless);
  ConversionSettings settings;
  settings.sortMemoryBudget = 4096;
  RecorderView view;

  const ConversionResult result = RunConversion(Dir() + "vidhosp.txt", view, settings);

  EXPECT_EQ(result.outcome, ConversionOutcome::Completed);
  EXPECT_EQ(ReadBytes(SortedPath()), NumberedRecords(3) + endless + "\r\n");
  EXPECT_EQ(ReadBytes(AnoHospPath()), ExpectedAnoHosp(NumberedRecords(3) + endless + "\r\n"));
  EXPECT_EQ(result.counters.Errors.WrongLength, 1);
  const std::string report = ReadBytes(ReportPath());
  const std::string entry = "[Ligne n°4]["_w1252.data() + endless.substr(0, 4096) + " [... 300000 octets]]\r\n";
  EXPECT_NE(report.find(entry), std::string::npos);
  EXPECT_EQ(report.find(endless.substr(0, 4097)), std::string::npos) << "no copy of more than the cut head";
}

// A view that tells the parent once the run reaches its sort, and waits
// there to be killed: the old files are gone and the folder is held.
struct HeldAtTheSort : RecorderView {
  int ready = -1;
  void Progress(Stage stage, long long, long long) override {
    if (stage == Stage::Sorting && ::write(ready, "r", 1) == 1) ::pause();
  }
};

std::map<std::string, std::string> FolderBytes(const std::string& folder) {
  std::map<std::string, std::string> bytes;
  for (const auto& entry : fs::directory_iterator(folder)) bytes[entry.path().filename()] = ReadBytes(entry.path());
  return bytes;
}

// Two conversions in one program folder (two people of the group, or the
// desktop and a script): while one is held at its sort, the other refuses
// at once and touches none of the first one's files. The lock dies with
// its process, so the next run goes ahead.
TEST_F(Conversion, SecondConversionWhileOneRunsIsRefusedAndTheFirstOnesFilesKept) {
  WriteBytes(Dir() + "a.txt", NumberedRecords(40));
  WriteBytes(Dir() + "b.txt", NumberedRecords(3));
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    bool checked = false;
    EXPECT_TRUE(orbal::testing::KillChildWhenReady(
        [this](int ready) {
          HeldAtTheSort view;
          view.ready = ready;
          RunConversion(Dir() + "a.txt", view);
        },
        [&] {
          const auto before = FolderBytes(WorkDirectory());
          RecorderView second;
          const ConversionResult result = RunConversion(Dir() + "b.txt", second);
          EXPECT_EQ(result.outcome, ConversionOutcome::AlreadyRunning);
          EXPECT_EQ(second.errors, std::vector<std::string>{std::string(kConversionInProgress)});
          EXPECT_TRUE(second.opened.empty());
          EXPECT_EQ(FolderBytes(WorkDirectory()), before);
          checked = true;
        }))
        << "the sort was not reached";
    EXPECT_TRUE(checked);
    RecorderView next;
    EXPECT_EQ(RunConversion(Dir() + "b.txt", next).outcome, ConversionOutcome::Completed);
    EXPECT_EQ(ReadBytes(AnoHospPath()), ExpectedAnoHosp(NumberedRecords(3)));
  }
  EXPECT_NE(std::string(kConversionInProgress).find("une conversion est déjà en cours…"_w1252), std::string::npos);
}

// The old work files hold identities (vidhosp.srt): their names go at once
// and they never take another on the way, so a run killed at any moment
// leaves nothing of them in the folder.
TEST_F(Conversion, OldWorkFilesNeverTakeAnotherNameAndDoNotOutliveAKilledRun) {
  fs::create_directories(WorkDirectory());
  const std::string identities = NumberedRecords(20000);
  ASSERT_GT(identities.size(), std::size_t{1} << 20) << "large enough to be freed while the run goes on";
  for (const std::string& path : {SortedPath(), AnoHospPath(), ReportPath()}) WriteBytes(path, identities);
  WriteBytes(Dir() + "vidhosp.txt", NumberedRecords(3));
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, WorkDirectory().c_str(), IN_MOVED_FROM), 0);

  EXPECT_TRUE(orbal::testing::KillChildWhenReady([this](int ready) {
    HeldAtTheSort view;
    view.ready = ready;
    RunConversion(Dir() + "vidhosp.txt", view);
  })) << "the sort was not reached";

  alignas(inotify_event) char events[8192];
  std::set<std::string> movedAway;
  for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;)
    for (char* p = events; p < events + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
      movedAway.insert(reinterpret_cast<inotify_event*>(p)->name);
  ::close(watch);
  for (const char* name : {"vidhosp.srt", "anohosp.txt", "loganohosp.txt"})
    EXPECT_EQ(movedAway.count(name), 0u) << name << " was renamed";
  for (const auto& [name, bytes] : FolderBytes(WorkDirectory()))
    EXPECT_NE(bytes, identities) << name << " holds the earlier run's records";
}

TEST_F(Conversion, ConversionKilledInTheRecordLoopLeavesNoAnoHospFile) {
  WriteBytes(Dir() + "vidhosp.txt", NumberedRecords(60000));
  // Once the record loop has gone some way, the view tells the parent and
  // waits to be killed.
  struct StopInTheLoop : RecorderView {
    int ready = -1;
    void Progress(Stage stage, long long done, long long) override {
      if (stage == Stage::Converting && done > 0 && ::write(ready, "r", 1) == 1) ::pause();
    }
  };
  EXPECT_TRUE(orbal::testing::KillChildWhenReady([this](int ready) {
    StopInTheLoop view;
    view.ready = ready;
    RunConversion(Dir() + "vidhosp.txt", view);
  })) << "the record loop was not reached";
  for (const std::string& name : WorkFolderContents()) EXPECT_NE(name.rfind("anohosp", 0), 0u) << name;
}

}  // namespace
}  // namespace orbal::batch::testing
