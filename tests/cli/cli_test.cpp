// orbal-cli as a user runs it: a child process with its own standard
// streams, the key image found beside the program.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/windows1252.h"
#include "engine/anonym.h"
#include "lib/include/brume1.h"
#include "tests/support/memory_reader.h"
#include "tests/support/program_run.h"
#include "tests/support/vidhosp_record.h"

extern char** environ;

namespace orbal {
namespace {

namespace fs = std::filesystem;

using orbal::testing::CopyProgramInto;
using orbal::testing::DriveA;
using orbal::testing::Outcome;
using orbal::testing::ReadFile;
using orbal::testing::RunProgram;
using orbal::testing::StatusOf;
using orbal::testing::TempDir;
using orbal::testing::VidHospRecord;

Outcome RunCli(const std::vector<std::string>& args, const std::string& input = "") {
  return RunProgram(ORBAL_CLI_PATH, args, input);
}

// The expected output: each request answered by this process's own engine,
// without the NUL, one per line.
class AnonymiseTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { loaded = Library("0") == 0; }
  static void TearDownTestSuite() { Library("2"); }
  void SetUp() override { ASSERT_TRUE(loaded) << "the demo key image did not load"; }

  static int Library(const char* op) {
    std::int32_t code = 0;
    char unused[18] = "0";
    ANODRUV_1(op, &code, "0", "0", "0", unused);
    return code;
  }
  static std::string Expected(const std::vector<std::string>& requests) {
    std::string text;
    for (const std::string& r : requests) (text += ProcessRequest(r).withoutNul()) += '\n';
    return text;
  }
  static inline bool loaded = false;
};

// A stay whose counts and amounts are padded with spaces, as exports write them.
const VidHospRecord kStay{"1850775123456", "07061985", "2", "SEJ-2024-000017",
                          "cl4130  7"
                          "9999999999"
                          "      1250"
                          "0000000000"
                          "0000"};
const std::string kFull = kStay.Line();

TEST_F(AnonymiseTest, AnswersEveryLineAsTheEngineDoes) {
  const std::string identity40 = kFull.substr(0, 40);
  const std::string withNul = kFull.substr(0, 30) + std::string("\x00\xE9", 2);  // bytes pass as they are
  const std::vector<std::string> requests = {
      kFull, kFull, "", identity40 + "\r", std::string(300, '7'), withNul, kFull.substr(0, 23)};
  const std::string input = kFull + "\n"             // full request
                            + kFull + "\r\n"         // CR LF ends the line too
                            + "\n"                   // an empty line is a request
                            + identity40 + "\r\r\n"  // only the CR before LF goes
                            + std::string(300, '7') + "\n" + withNul + "\n" +
                            kFull.substr(0, 23);  // a last line without LF
  const Outcome o = RunCli({"anonymise"}, input);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, Expected(requests));
}

TEST_F(AnonymiseTest, EmptyInputGivesNoOutput) {
  const Outcome o = RunCli({"anonymise"}, "");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "");
}

TEST_F(AnonymiseTest, ManyLinesStayInOrder) {
  std::vector<std::string> requests;
  std::string input;
  for (int i = 0; i < 5000; ++i) {
    std::string r = kFull;
    const std::string n = std::to_string(i);
    r.replace(22, n.size(), n);
    requests.push_back(r);
    input += r + "\n";
  }
  const Outcome o = RunCli({"anonymise"}, input);
  EXPECT_EQ(o.status, 0);
  EXPECT_TRUE(o.out == Expected(requests));
}

// A client that writes one line and waits must get its answer without
// closing its end: the answer cannot wait for more input.
// orbal-cli anonymise on two pipes, answering line by line while its input
// stays open.
class PipedAnonymise {
 public:
  PipedAnonymise() {
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    posix_spawn_file_actions_addclose(&actions, toChild[1]);
    posix_spawn_file_actions_addclose(&actions, fromChild[0]);
    std::string program = ORBAL_CLI_PATH, command = "anonymise";
    char* argv[] = {program.data(), command.data(), nullptr};
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    in_ = toChild[1];
    out_ = fromChild[0];
  }
  ~PipedAnonymise() {
    if (pid_ > 0) End(SIGKILL);
  }

  pid_t pid() const { return pid_; }

  bool Send(const std::string& bytes) {
    return write(in_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }

  bool ReadLine(std::string& line) {
    line.clear();
    for (int waited = 0; waited < 200;) {  // at most 10 s in all
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 50) == 0) {
        ++waited;
        continue;
      }
      char c;
      if (read(out_, &c, 1) != 1) return false;
      if (c == '\n') return true;
      line += c;
    }
    return false;
  }

  // Sends `sig` and returns the wait status.
  int End(int sig) {
    kill(pid_, sig);
    int ws = 0;
    waitpid(pid_, &ws, 0);
    pid_ = -1;
    close(in_);
    close(out_);
    return ws;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
};

TEST_F(AnonymiseTest, AnswersEachLineBeforeTheNextArrivesOnAPipe) {
  PipedAnonymise cli;
  ASSERT_GT(cli.pid(), 0);
  const std::vector<std::string> requests = {kFull, kFull.substr(0, 42), "short"};
  std::string line;
  for (const std::string& r : requests) {
    ASSERT_TRUE(cli.Send(r + "\n"));
    ASSERT_TRUE(cli.ReadLine(line)) << "no answer while the input stays open";
    EXPECT_EQ(line, ProcessRequest(r).withoutNul());
  }

  // Ended by SIGTERM, it wipes the key and exits with 128 + 15 itself
  // rather than dying from the signal.
  const int ws = cli.End(SIGTERM);
  EXPECT_TRUE(WIFEXITED(ws));
  EXPECT_EQ(StatusOf(ws), 128 + SIGTERM);
}

// While the key is loaded, another process of the same user cannot read
// the program's memory.
TEST_F(AnonymiseTest, MemoryHoldingTheKeyIsClosedToOtherProcesses) {
  test::DropTracingPrivilege();
  PipedAnonymise cli;
  ASSERT_GT(cli.pid(), 0);
  std::string line;
  ASSERT_TRUE(cli.Send(kFull + "\n"));
  ASSERT_TRUE(cli.ReadLine(line));
  ASSERT_EQ(line, ProcessRequest(kFull).withoutNul()) << "the key is in use";
  EXPECT_FALSE(test::AnotherProcessReadsMemoryOf(cli.pid()));
}

// A reader that goes away ends the command with a message and a failure
// status, not with a silent death by SIGPIPE before the key is wiped.
TEST_F(AnonymiseTest, ReaderThatGoesAwayEndsTheCommandWithAnError) {
  TempDir dir;
  const fs::path in = dir.path() / "in", err = dir.path() / "err";
  std::ofstream(in, std::ios::binary) << kFull + "\n";
  int toReader[2];
  ASSERT_EQ(pipe(toReader), 0);
  close(toReader[0]);  // nobody will read

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, toReader[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string program = ORBAL_CLI_PATH, command = "anonymise";
  char* argv[] = {program.data(), command.data(), nullptr};
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(toReader[1]);
  int ws = 0;
  waitpid(pid, &ws, 0);
  EXPECT_TRUE(WIFEXITED(ws));
  EXPECT_EQ(StatusOf(ws), 1);
  EXPECT_NE(ReadFile(err).find("cannot write standard output"), std::string::npos);
}

// orbal-cli convert in a copy of the program folder of its own, so that its
// tmp/ and orbal.par are the test's: the library and drive A: are linked
// from the build's output folder.
class ConvertTest : public AnonymiseTest {
 protected:
  void SetUp() override {
    AnonymiseTest::SetUp();
    program_ = CopyProgramInto(dir_.path(), ORBAL_CLI_PATH, ORBAL_BRUME1_PATH);
  }
  Outcome Convert(const fs::path& input) { return RunProgram(program_.string(), {"convert", input.string()}); }

  TempDir dir_;
  fs::path program_;
};

TEST_F(ConvertTest, CompletedRunWritesTheWorkFilesAndExitsZero) {
  VidHospRecord other = kStay;
  other.nir = "2850775123456";
  other.sex = "1";
  other.stayNumber = "SEJ-2024-000001";
  const std::string second = other.Line();
  const fs::path input = dir_.path() / "vidhosp.txt";
  // The repeated stay number goes; the rest is converted in stay-number order.
  std::ofstream(input, std::ios::binary) << kFull << "\r\n" << second << "\r\n" << kFull << "\r\n";

  const Outcome o = Convert(input);
  EXPECT_EQ(o.status, 0) << o.err;
  const fs::path tmp = dir_.path() / "tmp";
  EXPECT_NE(o.out.find((tmp / "loganohosp.txt").string()), std::string::npos) << o.out;
  EXPECT_NE(o.out.find((tmp / "anohosp.txt").string()), std::string::npos) << o.out;
  const std::string expected = std::string(ProcessRequest(second).withoutNul()) + "\r\n" +
                               std::string(ProcessRequest(kFull).withoutNul()) + "\r\n";
  EXPECT_EQ(ReadFile(tmp / "anohosp.txt"), expected);
  EXPECT_NE(ReadFile(dir_.path() / "orbal.par").find("DateTt="), std::string::npos);
  EXPECT_NE(o.out.find("Valeur de contrôle clé  : 7PDYRYZZS6W3XG15C\n"), std::string::npos) << o.out;
}

// A Ctrl-Z with records after it is not a plain success; one that only
// ends the file, or comes before its line's end, is.
TEST_F(ConvertTest, CtrlZWithRecordsAfterItHasItsOwnStatus) {
  const struct {
    std::string input;
    int status;
  } cases[] = {
      {kFull + "\r\n\x1a", 0},
      {kFull + "\x1a\r\n", 0},
      {kFull + "\r\n\x1a\x1a\x1a", 0},
      {kFull + "\r\n\x1a" + kFull.substr(0, 42) + "\r\n", 3},
  };
  const fs::path input = dir_.path() / "vidhosp.txt";
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.input));
    std::ofstream(input, std::ios::binary) << c.input;
    const Outcome o = Convert(input);
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_EQ(o.err.find("Ctrl-Z") != std::string::npos, c.status == 3) << o.err;
    EXPECT_EQ(ReadFile(dir_.path() / "tmp" / "anohosp.txt"), std::string(ProcessRequest(kFull).withoutNul()) + "\r\n");
  }
}

// Whether `pid` holds a flock on the folder `path` (from /proc/locks): the
// test watches the lock without ever taking it, so that it never makes the
// run it watches refuse.
bool HoldsFolderLock(pid_t pid, const fs::path& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  std::ifstream locks("/proc/locks");
  const std::string inode = ":" + std::to_string(st.st_ino);
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string n, kind, mode, access, who, where;
    fields >> n >> kind >> mode >> access >> who >> where;
    if (kind == "FLOCK" && who == std::to_string(pid) && where.size() > inode.size() &&
        where.compare(where.size() - inode.size(), inode.size(), inode) == 0)
      return true;
  }
  return false;
}

// Two orbal-cli conversions in one program folder. The first, of a large
// input, is stopped (SIGSTOP) once it holds the folder; the second refuses
// at once, and the first, let go, ends with its own files.
TEST_F(ConvertTest, SecondConversionWhileOneRunsExitsOneAndLeavesTheFirstAlone) {
  const fs::path big = dir_.path() / "big.txt";
  constexpr int kRecords = 100000;
  {
    std::ofstream out(big, std::ios::binary);
    for (int i = 0; i < kRecords; ++i) {
      // Stay numbers of one width, so that no two are equal.
      std::string r = kFull;
      const std::string n = std::to_string(1000000 + i);
      r.replace(22, n.size(), n);
      out << r << "\r\n";
    }
  }
  const fs::path other = dir_.path() / "other.txt";
  std::ofstream(other, std::ios::binary) << kFull.substr(0, 42) << "\r\n";
  fs::create_directory(dir_.path() / "tmp");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string program = program_.string(), command = "convert", input = big.string();
  char* argv[] = {program.data(), command.data(), input.data(), nullptr};
  pid_t first;
  ASSERT_EQ(posix_spawn(&first, program.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // Bounded: 10 s at most, and no longer than the first run lasts.
  bool held = false;
  int ws = 0;
  for (int tries = 0; !held && tries < 100000 && waitpid(first, &ws, WNOHANG) == 0; ++tries) {
    held = HoldsFolderLock(first, dir_.path() / "tmp");
    if (held)
      kill(first, SIGSTOP);
    else
      usleep(100);
  }
  if (!held) kill(first, SIGKILL);
  ASSERT_TRUE(held) << "the first run was never seen holding the folder";

  const Outcome second = Convert(other);
  EXPECT_EQ(second.status, 1);
  EXPECT_NE(second.err.find("une conversion est déjà en cours…"), std::string::npos) << second.err;
  EXPECT_EQ(second.out.find("anohosp.txt"), std::string::npos) << "the first run's files are not the second's";

  kill(first, SIGCONT);
  waitpid(first, &ws, 0);
  EXPECT_EQ(StatusOf(ws), 0);
  EXPECT_EQ(fs::file_size(dir_.path() / "tmp" / "anohosp.txt"),
            static_cast<std::uintmax_t>(kRecords) * (kFullResultLength + 2));
  EXPECT_NE(ReadFile(dir_.path() / "tmp" / "loganohosp.txt").find(big.string()), std::string::npos);
}

// tmp/ cannot be made a folder: nothing can be written, and the run must not
// pass for a success.
TEST_F(ConvertTest, UnwritableWorkFolderFails) {
  const fs::path input = dir_.path() / "vidhosp.txt";
  std::ofstream(input, std::ios::binary) << kFull << "\r\n";
  std::ofstream(dir_.path() / "tmp") << "a file where the work folder should be";

  const Outcome o = Convert(input);
  EXPECT_NE(o.status, 0) << o.out;
  EXPECT_FALSE(o.err.empty());
}

// The demo key's check value, from tests/engine/key_check_value_reference.py.
TEST(OrbalCli, CheckValuePrintsTheKeysCheckValueAlone) {
  const Outcome o = RunCli({"check-value"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "7PDYRYZZS6W3XG15C\n");
}

TEST(OrbalCli, HelpNamesEveryCommand) {
  const Outcome o = RunCli({"--help"});
  EXPECT_EQ(o.status, 0);
  for (const char* word :
       {"anonymise", "check-value", "convert VIDHOSP", "serve", "dosdevices/a:", "orbal.par", "tmp/", "Ctrl-Z"})
    EXPECT_NE(o.out.find(word), std::string::npos) << word;
}

TEST(OrbalCli, UsageErrorsExitNonZeroWithAMessage) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"anonymize"}, {"anonymise", "extra"}, {"convert"}, {"serve", "8007"}, {"check-value", "x"}}) {
    const Outcome o = RunCli(args);
    EXPECT_EQ(o.status, 2) << ::testing::PrintToString(args);
    EXPECT_NE(o.err.find("orbal-cli: "), std::string::npos);
    EXPECT_EQ(o.out, "");
  }
}

// A copy of the program in a folder of its own, with the library beside it,
// finds no key image. When drive A: itself is missing or points nowhere, the
// fatal message is followed by how to link it; when drive A: is there but
// holds no image, the message stands alone.
TEST(OrbalCli, MissingKeyImageIsFatalAndSaysHowToLinkDriveA) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& drive)> arrange;
    std::string hint;  // empty: no second line
  };
  const std::vector<Case> cases = {
      {"no drive A:", [](const fs::path&) {}, "ln -s /media/orbal-key "},
      {"drive A: linked to an absent mount point",
       [](const fs::path& drive) { fs::create_symlink("/nonexistent/orbal-key", drive); },
       "points to /nonexistent/orbal-key, which is not there"},
      {"drive A: without an image", [](const fs::path& drive) { fs::create_directories(drive); }, ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path program = CopyProgramInto(dir.path(), ORBAL_CLI_PATH, ORBAL_BRUME1_PATH, DriveA::None);
    fs::create_directories(dir.path() / "dosdevices");
    const fs::path drive = dir.path() / "dosdevices" / "a:";
    c.arrange(drive);

    const Outcome o = RunProgram(program.string(), {"anonymise"}, kFull + "\n");
    EXPECT_NE(o.status, 0) << c.name;
    EXPECT_EQ(o.out, "") << c.name;
    const std::string fatal = "ERREUR FATALE : l'image est absente\n";
    ASSERT_EQ(o.err.substr(0, fatal.size()), fatal) << c.name << ": " << o.err;
    const std::string rest = o.err.substr(fatal.size());
    if (c.hint.empty()) {
      EXPECT_EQ(rest, "") << c.name;
    } else {
      EXPECT_NE(rest.find(c.hint), std::string::npos) << c.name << ": " << rest;
      EXPECT_NE(rest.find(drive.string()), std::string::npos) << c.name << ": " << rest;
    }
  }
}

}  // namespace
}  // namespace orbal
