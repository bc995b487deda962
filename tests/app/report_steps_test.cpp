// Steps 3 to 5 over the work files of real runs, in a program directory of
// each test's own whose path holds a blank, with scripted dialogs and fake
// print commands that record what they were given.
#include "app/report_steps.h"

#include <QCoreApplication>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/scripted_dialogs.h"
#include "batch/conversion.h"
#include "platform/program_directory.h"
#include "tests/support/file_bytes.h"

namespace orbal::app {
namespace {

namespace fs = std::filesystem;

using orbal::testing::ReadBytes;
using orbal::testing::WriteBytes;
using What = ScriptedDialogs::Shown::What;

// The exact French texts the steps show; tests compare whole messages against these, so a change
// of wording in the steps must be made here too.
const QString kReportMissing = QStringLiteral("Rapport introuvable !");
const QString kAnoHospMissing = QStringLiteral("Fichier ANO-HOSP introuvable !");
const QString kCancelled = QStringLiteral("Opération annulée !");
const QString kPrinted = QStringLiteral("Document transmis à l'imprimante !");
const QString kPrintFailed = QStringLiteral("Problème d'impression du texte !");

QString Q(const std::string& path) { return QString::fromStdString(path); }

// Sorted so that comparisons do not depend on directory iteration order; tests use it to see that
// an export left no extra file beside the chosen one.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Keeps only the errors a conversion reports, so that Run can assert there were none; progress,
// busy state and report opening are ignored.
class NullView : public batch::ConversionView {
 public:
  void SetBusy(bool) override {}
  void Progress(Stage, long long, long long) override {}
  void ShowError(const std::string& text) override { errors.push_back(text); }
  void OpenReport(const std::string&) override {}
  std::vector<std::string> errors;
};

class ReportStepsTest : public ::testing::Test {
 protected:
  // The program directory sits under "Program Files", so every work path derived from it, such as
  // the report path, holds a blank.
  void SetUp() override {
    ASSERT_TRUE(root_.isValid());
    program_ = fs::path(root_.path().toStdString()) / "Program Files" / "ORBAL";
    fs::create_directories(program_);
    SetProgramDirectoryForTesting(program_.string());
  }
  // Runs before root_ is destroyed with the fixture, so the override set in SetUp is reset while
  // its directory still exists.
  void TearDown() override { SetProgramDirectoryForTesting(""); }

  // A real conversion; its input may be absent.
  void Run(const std::string& input) {
    // Even an absent input must not produce an error here; a later test relies on such a run still
    // writing a report.
    NullView view;
    batch::RunConversion(input, view);
    ASSERT_TRUE(view.errors.empty());
  }
  // ORBAL_EXAMPLES comes from the build as a string literal naming the examples folder.
  void RunDemo() { Run(std::string(ORBAL_EXAMPLES) + "/vidhosp_demo.txt"); }

  // A script at a path with blanks that records its arguments, one a line,
  // after `body` ran.
  PrintCommand FakePrinter(const std::string& body) {
    // Script and record both live under "print tools", so the command path itself holds a blank.
    const fs::path folder = fs::path(root_.path().toStdString()) / "print tools";
    fs::create_directories(folder);
    const fs::path script = folder / "fake lp";
    record_ = (folder / "printed.txt").string();
    // printf '%s\n' "$@" writes each argument on its own line and keeps one with blanks whole;
    // since it runs after body, a body that exits or kills the shell leaves no record file.
    std::ofstream(script) << "#!/bin/sh\n" << body << "\nprintf '%s\\n' \"$@\" > '" << record_ << "'\n";
    // owner_all makes the script executable; the returned command has no arguments of its own.
    fs::permissions(script, fs::perms::owner_all);
    return {Q(script.string()), {}};
  }

  QTemporaryDir root_;
  fs::path program_;
  // Empty until FakePrinter is called; tests check its absence to prove the command never ran.
  std::string record_;
  ScriptedDialogs dialogs_;
};

// Before any run no work file exists: each step shows one error box, and none opens a file dialog
// or the desktop.
TEST_F(ReportStepsTest, EachStepBeforeAnyRunSaysItsFileIsMissing) {
  const PrintCommand printer = FakePrinter("");
  ViewReport(dialogs_);
  EXPECT_FALSE(PrintReport(dialogs_, printer));
  ExportAnoHosp(dialogs_);
  ASSERT_EQ(dialogs_.shown().size(), 3u) << "a file dialog or the desktop was called";
  EXPECT_EQ(dialogs_.Messages(), (std::vector<QString>{kReportMissing, kReportMissing, kAnoHospMissing}));
  for (const auto& s : dialogs_.shown()) EXPECT_EQ(s.kind, BoxKind::Error);
  EXPECT_FALSE(fs::exists(record_)) << "the print command ran without a report";
}

// A run with an absent input still writes a report but no ANO-HOSP file, so Export reports the
// missing file while View hands the report path to the desktop.
TEST_F(ReportStepsTest, AfterARunWhoseInputWasMissingTheReportIsThereButNoAnoHosp) {
  Run((program_ / "absent.txt").string());
  ASSERT_TRUE(fs::exists(batch::ReportPath()));
  ExportAnoHosp(dialogs_);
  ViewReport(dialogs_);
  ASSERT_EQ(dialogs_.shown().size(), 2u);
  EXPECT_EQ(dialogs_.shown()[0].what, What::Message);
  EXPECT_EQ(dialogs_.shown()[0].text, kAnoHospMissing);
  EXPECT_EQ(dialogs_.shown()[1].what, What::OpenWithDesktop);
  EXPECT_EQ(dialogs_.shown()[1].text, Q(batch::ReportPath()));
}

// DesktopOpens(false) scripts the desktop refusing; ViewReport then tells the path in an
// information box instead of an error.
TEST_F(ReportStepsTest, AReportNoApplicationOpensIsToldWithItsPlace) {
  Run((program_ / "absent.txt").string());
  dialogs_.DesktopOpens(false);
  ViewReport(dialogs_);
  ASSERT_EQ(dialogs_.shown().size(), 2u);
  EXPECT_EQ(dialogs_.shown()[0].what, What::OpenWithDesktop);
  EXPECT_EQ(dialogs_.shown()[1].what, What::Message);
  EXPECT_EQ(dialogs_.shown()[1].kind, BoxKind::Information);
  EXPECT_EQ(dialogs_.shown()[1].text, QStringLiteral("Aucune application ne peut afficher le rapport de traitement.\n"
                                                     "Il se trouve dans le fichier :\n") +
                                          Q(batch::ReportPath()));
}

// The chosen name holds a blank and an accented letter. The save dialog is shown first with a
// "label|pattern" filter, then a progress entry, and the copy must match the work file byte for
// byte.
TEST_F(ReportStepsTest, ExportOffersTheSharedSaveDialogAndCopiesTheWorkFile) {
  RunDemo();
  const fs::path folder = fs::path(root_.path().toStdString()) / "Mes exports";
  fs::create_directories(folder);
  const std::string chosen = (folder / "résultat janvier.txt").string();
  dialogs_.ChooseNext(Q(chosen));
  ExportAnoHosp(dialogs_);
  ASSERT_EQ(dialogs_.shown().size(), 2u);
  EXPECT_EQ(dialogs_.shown()[1].what, What::Progress);
  const auto& save = dialogs_.shown()[0];
  EXPECT_EQ(save.what, What::SaveFile);
  EXPECT_EQ(save.filter, QStringLiteral("Fichiers Texte (*.txt)|*.txt|Tous (*.*)|*.*"));
  EXPECT_EQ(save.text, QStringLiteral("anohosp.txt"));
  EXPECT_EQ(save.defaultSuffix, QStringLiteral("txt"));
  const std::string work = ReadBytes(batch::AnoHospPath());
  ASSERT_FALSE(work.empty());
  EXPECT_EQ(ReadBytes(chosen), work);
}

TEST_F(ReportStepsTest, ExportOverAnExistingFileReplacesItWhole) {
  RunDemo();
  const fs::path folder = fs::path(root_.path().toStdString()) / "exports";
  fs::create_directories(folder);
  const std::string chosen = (folder / "anohosp.txt").string();
  // The old file is larger than the new export, so a copy that overwrote without truncating would
  // leave a tail of 'x' and fail the comparison.
  WriteBytes(chosen, std::string(100000, 'x'));  // longer than the new one
  dialogs_.ChooseNext(Q(chosen));
  ExportAnoHosp(dialogs_);
  EXPECT_TRUE(dialogs_.Messages().empty());
  EXPECT_EQ(ReadBytes(chosen), ReadBytes(batch::AnoHospPath()));
  EXPECT_EQ(Names(folder), std::vector<std::string>{"anohosp.txt"}) << "a temporary copy was left behind";
}

// nullopt answers the save dialog as cancelled: no progress and no message follow it.
TEST_F(ReportStepsTest, ACancelledSaveDialogDoesNothing) {
  RunDemo();
  dialogs_.ChooseNext(std::nullopt);
  ExportAnoHosp(dialogs_);
  ASSERT_EQ(dialogs_.shown().size(), 1u);
  EXPECT_EQ(dialogs_.shown()[0].what, What::SaveFile);
}

// Makes a folder refuse new names: its permissions for an ordinary user,
// the immutable flag for root (who ignores permissions). Undone at the end.
class LockedFolder {
 public:
  // chmod 0555 keeps reading but forbids new entries for an ordinary user. For root the flags are
  // read and then written back with FS_IMMUTABLE_FL added, so other flags are kept. locked_ is
  // true only if that change succeeded.
  explicit LockedFolder(const fs::path& folder) : folder_(folder) {
    if (::geteuid() != 0) {
      locked_ = ::chmod(folder_.c_str(), 0555) == 0;
      return;
    }
    const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags |= FS_IMMUTABLE_FL;
      locked_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    if (fd >= 0) ::close(fd);
  }
  // Always gives back write permission and clears the immutable flag only if set, so QTemporaryDir
  // can later delete the folder; the lock is a local and ends before the fixture does.
  ~LockedFolder() {
    ::chmod(folder_.c_str(), 0755);
    const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL) != 0) {
      flags &= ~FS_IMMUTABLE_FL;
      ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    if (fd >= 0) ::close(fd);
  }
  bool locked() const { return locked_; }

 private:
  fs::path folder_;
  bool locked_ = false;
};

// The old file is written before locking. A failed export must show exactly the cancelled message,
// keep the old bytes and leave no other name in the folder.
TEST_F(ReportStepsTest, ExportIntoAFolderThatCannotBeWrittenLeavesTheOldFile) {
  RunDemo();
  const fs::path folder = fs::path(root_.path().toStdString()) / "locked";
  fs::create_directories(folder);
  const std::string chosen = (folder / "anohosp.txt").string();
  WriteBytes(chosen, "older export\r\n");
  LockedFolder lock(folder);
  if (!lock.locked()) GTEST_SKIP() << "this file system cannot lock a folder";
  dialogs_.ChooseNext(Q(chosen));
  ExportAnoHosp(dialogs_);
  EXPECT_EQ(dialogs_.Messages(), std::vector<QString>{kCancelled});
  EXPECT_EQ(ReadBytes(chosen), "older export\r\n");
  EXPECT_EQ(Names(folder), std::vector<std::string>{"anohosp.txt"});
}

TEST_F(ReportStepsTest, ALargeExportShowsProgressAndCancellingItKeepsTheOldFile) {
  // Several copy blocks, so that the progress has something to show.
  std::string large;
  // Each line is 104 bytes and the loop stops at 3 MiB or more: 30248 lines, 3145792 bytes,
  // written straight to the work file without a run.
  const std::string line = std::string(102, '0') + "\r\n";
  while (large.size() < (std::size_t{3} << 20)) large += line;
  fs::create_directories(batch::WorkDirectory());
  WriteBytes(batch::AnoHospPath(), large);
  const std::string chosen = (program_ / "export.txt").string();
  WriteBytes(chosen, "older export\r\n");
  dialogs_.ChooseNext(Q(chosen));
  bool progressSeen = false;
  // A zero-delay single shot fires only once an event loop runs, which here can only be inside
  // ExportAnoHosp's copy; it then cancels the progress dialog that copy has open.
  QTimer::singleShot(0, [&] {
    QProgressDialog* progress = dialogs_.OpenProgress();
    progressSeen = progress != nullptr;
    if (progress) progress->cancel();
  });
  ExportAnoHosp(dialogs_);
  EXPECT_TRUE(progressSeen);
  EXPECT_EQ(dialogs_.Messages(), std::vector<QString>{kCancelled});
  EXPECT_EQ(ReadBytes(chosen), "older export\r\n");

  // The second export runs without the timer; the message count stays at one from the cancelled
  // attempt, so a successful copy shows no message.
  dialogs_.ChooseNext(Q(chosen));
  ExportAnoHosp(dialogs_);
  EXPECT_EQ(dialogs_.Messages().size(), 1u) << "the uncancelled copy failed";
  EXPECT_EQ(ReadBytes(chosen), large);
  // Once a copy ends, its progress dialog must already be gone.
  EXPECT_EQ(dialogs_.OpenProgress(), nullptr) << "the progress dialog outlived its copy";
}

// A 10 ms timer counts ticks while the fake command sleeps 0.3 s; any tick proves PrintReport kept
// the event loop running while it waited.
TEST_F(ReportStepsTest, PrintingHandsTheReportPathWholeAndWaitsForTheCommand) {
  RunDemo();
  ASSERT_NE(batch::ReportPath().find(' '), std::string::npos);
  int ticks = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
  tick.start(10);
  EXPECT_TRUE(PrintReport(dialogs_, FakePrinter("sleep 0.3")));
  tick.stop();
  // One line equal to the path shows the path with its blank arrived as a single argument,
  // recorded before PrintReport returned.
  EXPECT_EQ(ReadBytes(record_), batch::ReportPath() + "\n") << "the command ran before the message, with one argument";
  EXPECT_GT(ticks, 0) << "the event loop stood still while the command ran";
  ASSERT_EQ(dialogs_.shown().size(), 1u);
  EXPECT_EQ(dialogs_.shown()[0].kind, BoxKind::Information);
  EXPECT_EQ(dialogs_.shown()[0].text, kPrinted);
}

TEST_F(ReportStepsTest, PrintingWithArgumentsOfItsOwnPutsTheReportLast) {
  RunDemo();
  PrintCommand printer = FakePrinter("");
  printer.arguments = QStringList{QStringLiteral("-d"), QStringLiteral("bureau 2")};
  EXPECT_TRUE(PrintReport(dialogs_, printer));
  // The command's own arguments come first, each kept whole, and the report path is last.
  EXPECT_EQ(ReadBytes(record_), "-d\nbureau 2\n" + batch::ReportPath() + "\n");
}

// A report of `lines` short lines, in place of a run's.
void WriteReportOfLines(long long lines) {
  fs::create_directories(batch::WorkDirectory());
  std::string bytes;
  // Each line is 16 characters plus CRLF, well under a printed line, so each counts as one printed
  // line.
  for (long long i = 0; i < lines; ++i) bytes += "ligne du rapport\r\n";
  WriteBytes(batch::ReportPath(), bytes);
}

struct PageCase {
  const char* name;
  std::string bytes;
  long long pages;
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

class PrintedPagesTest : public ReportStepsTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(PrintedPagesTest, CountsWrappedLinesOnPages) {
  const std::string path = (program_ / "report.txt").string();
  WriteBytes(path, GetParam().bytes);
  EXPECT_EQ(PrintedPages(Q(path)), GetParam().pages);
}

// count lines of width 'x' characters, each ended by CRLF.
std::string Lines(int count, std::size_t width) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes += std::string(width, 'x') + "\r\n";
  return bytes;
}

// These cases fix 64 printed lines per page: 64 short lines fill one page and 65 need two, blank
// lines included. An 85-character line counts as two, so 32 fill a page. A last line without CRLF
// still counts, and an empty file has no page.
INSTANTIATE_TEST_SUITE_P(Reports, PrintedPagesTest,
                         ::testing::Values(PageCase{"Empty", "", 0}, PageCase{"OnePageOfShortLines", Lines(64, 10), 1},
                                           PageCase{"OneLineMore", Lines(65, 10), 2},
                                           PageCase{"BlankLinesCount", Lines(65, 0), 2},
                                           // A VID-HOSP record's copy is wider than the page: two printed lines each.
                                           PageCase{"WideLinesWrap", Lines(32, 85), 1},
                                           PageCase{"OneWideLineMore", Lines(33, 85), 2},
                                           PageCase{"LastLineWithoutEnd", Lines(64, 10) + "x", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReportStepsTest, AReportOfAFewDozenPagesPrintsWithoutAQuestion) {
  // At 64 lines a page this is exactly kPagesPrintedWithoutAsking pages, the most printed without
  // a question.
  WriteReportOfLines(kPagesPrintedWithoutAsking * 64);
  EXPECT_TRUE(PrintReport(dialogs_, FakePrinter("")));
  EXPECT_EQ(dialogs_.Messages(), std::vector<QString>{kPrinted});
  EXPECT_EQ(ReadBytes(record_), batch::ReportPath() + "\n");
}

TEST_F(ReportStepsTest, ALongerReportAsksWithItsPagesAndPrintsOnlyOnYes) {
  // One line more starts one more page, so the question must name kPagesPrintedWithoutAsking + 1
  // pages.
  WriteReportOfLines(kPagesPrintedWithoutAsking * 64 + 1);
  const PrintCommand printer = FakePrinter("");
  const QString pages = QStringLiteral("%1 pages").arg(kPagesPrintedWithoutAsking + 1);

  dialogs_.AnswerNext(Answer::No);
  EXPECT_FALSE(PrintReport(dialogs_, printer));
  ASSERT_EQ(dialogs_.shown().size(), 1u) << "Non still printed or said something";
  // Copied rather than referenced, since shown() grows later and a reference into it could dangle.
  const auto question = dialogs_.shown()[0];
  EXPECT_EQ(question.kind, BoxKind::Confirmation);
  EXPECT_EQ(question.buttons, Buttons::YesNo);
  EXPECT_TRUE(question.text.contains(pages)) << question.text.toStdString();
  EXPECT_TRUE(question.text.contains(QStringLiteral("identité"))) << question.text.toStdString();
  EXPECT_FALSE(fs::exists(record_)) << "Non sent the report to the printer";

  dialogs_.AnswerNext(Answer::Yes);
  EXPECT_TRUE(PrintReport(dialogs_, printer));
  ASSERT_EQ(dialogs_.shown().size(), 3u);
  // Yes is only taken after the same question is shown again, and it is followed by the printed
  // message.
  EXPECT_EQ(dialogs_.shown()[1].text, question.text);
  EXPECT_EQ(dialogs_.shown()[2].text, kPrinted);
  EXPECT_EQ(ReadBytes(record_), batch::ReportPath() + "\n");
}

struct FailedPrint {
  const char* name;
  const char* body;  // empty: a program that does not exist
};

void PrintTo(const FailedPrint& c, std::ostream* os) { *os << c.name; }

class FailedPrintTest : public ReportStepsTest, public ::testing::WithParamInterface<FailedPrint> {};

TEST_P(FailedPrintTest, SaysThePrintingFailed) {
  RunDemo();
  // A non-empty body makes a fake printer; an empty one points at a path where no program exists.
  const PrintCommand printer =
      *GetParam().body ? FakePrinter(GetParam().body) : PrintCommand{Q((program_ / "no lp here").string()), {}};
  EXPECT_FALSE(PrintReport(dialogs_, printer));
  ASSERT_EQ(dialogs_.shown().size(), 1u);
  EXPECT_EQ(dialogs_.shown()[0].kind, BoxKind::Error);
  EXPECT_EQ(dialogs_.shown()[0].text, kPrintFailed);
}

// Three failures: an exit status of 1, a shell killed by signal 9 through its own pid $$, and a
// command that never starts.
INSTANTIATE_TEST_SUITE_P(Commands, FailedPrintTest,
                         ::testing::Values(FailedPrint{"FailureStatus", "exit 1"}, FailedPrint{"Crash", "kill -9 $$"},
                                           FailedPrint{"NotStarted", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orbal::app
