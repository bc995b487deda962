#include "platform/profile_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "base/windows1252.h"
#include "platform/program_directory.h"
#include "tests/support/child_process.h"

namespace fs = std::filesystem;
using orbal::IniFile;

namespace {

const std::string kGeneral(orbal::operator""_w1252<"Général">());

class ProfileFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "profile-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    path_ = (dir_ / "orbal.par").string();
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, ec);
    fs::remove_all(dir_, ec);
  }
  void Write(const std::string& bytes) const { std::ofstream(path_, std::ios::binary) << bytes; }
  std::string Read() const {
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    return names;
  }

  fs::path dir_;
  std::string path_;
};

TEST_F(ProfileFileTest, ReadsAsTheClassicProfileFunctionsDo) {
  Write(
      "Port=1\r\n"  // before any section: never read
      "; comment=ignored\r\n"
      "[g\xC9n\xC9RAL]\r\n"    // "GÉNÉRAL": case folds accented letters too
      "  PORT  =  1234  \r\n"  // blanks around key and value trimmed
      "Port=9999\n"            // a repeated key: the first counts
      "Empty=\r\n"
      "[Local]\n"
      "DateTt=05/09/2006 14:03:07\n"
      "Path=a=b\r\n"            // the value is the rest of the line
      "Lone=cr\rNext=line\r\n"  // a lone CR ends a line too
      " = no name\r\n");        // names no key
  IniFile ini(path_);
  EXPECT_EQ(ini.ReadString(kGeneral, "port", "x"), "1234");
  EXPECT_EQ(ini.ReadInteger(kGeneral, "Port", 0), 1234);
  EXPECT_EQ(ini.ReadString(kGeneral, "Empty", "default"), "");
  EXPECT_EQ(ini.ReadString(kGeneral, "Missing", "default"), "default");
  EXPECT_EQ(ini.ReadString("LOCAL", "datett", ""), "05/09/2006 14:03:07");
  EXPECT_EQ(ini.ReadString("Local", "Path", ""), "a=b");
  EXPECT_EQ(ini.ReadString("Local", "Lone", ""), "cr");
  EXPECT_EQ(ini.ReadString("Local", "Next", ""), "line");
  EXPECT_EQ(ini.ReadSection("Local").size(), 4u);
  EXPECT_EQ(ini.ReadString("Nowhere", "Port", "d"), "d");
  EXPECT_EQ(IniFile((dir_ / "absent.par").string()).ReadInteger(kGeneral, "Port", 8007), 8007);
}

struct IntegerCase {
  const char* stored;
  int expected;
};

class ReadIntegerTest : public ProfileFileTest, public ::testing::WithParamInterface<IntegerCase> {};

TEST_P(ReadIntegerTest, ReadsDecimalAndHexOrGivesTheDefault) {
  Write(std::string("[G]\r\nPort=") + GetParam().stored + "\r\n");
  EXPECT_EQ(IniFile(path_).ReadInteger("G", "Port", -7), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Values, ReadIntegerTest,
                         ::testing::Values(IntegerCase{"8007", 8007}, IntegerCase{"0x1F47", 8007},
                                           IntegerCase{"0X1f47", 8007}, IntegerCase{"-12", -12}, IntegerCase{"+12", 12},
                                           IntegerCase{"0xFFFFFFFF", -1}, IntegerCase{"0x", -7},
                                           IntegerCase{"80 07", -7}, IntegerCase{"12abc", -7}, IntegerCase{"abc", -7},
                                           IntegerCase{"", -7}, IntegerCase{"+-3", -7}, IntegerCase{"99999999999", -7},
                                           IntegerCase{"0x100000000", -7}, IntegerCase{"0xG1", -7}));

TEST_F(ProfileFileTest, LongValuesAreCutAt2047Bytes) {
  const std::string value(3000, 'v');
  Write("[G]\r\nKey=" + value + "\r\n");
  EXPECT_EQ(IniFile(path_).ReadString("G", "Key", ""), value.substr(0, 2047));
}

TEST_F(ProfileFileTest, WritesCreateTheFileAsTheProgramWritesIt) {
  IniFile ini(path_);
  ASSERT_TRUE(ini.WriteInteger(kGeneral, "Port", 8007));
  ASSERT_TRUE(ini.ReplaceSection("IP Autorises", {{"NombreIP", "2"}, {"IP1", "192.168.1.10"}, {"IP2", "10.0.0.5"}}));
  ASSERT_TRUE(ini.WriteString("Local", "DateTt", "05/09/2006 14:03:07"));
  EXPECT_EQ(Read(), "[" + kGeneral +
                        "]\r\nPort=8007\r\n"
                        "[IP Autorises]\r\nNombreIP=2\r\nIP1=192.168.1.10\r\nIP2=10.0.0.5\r\n"
                        "[Local]\r\nDateTt=05/09/2006 14:03:07\r\n");
  EXPECT_EQ(IniFile(path_).ReadInteger(kGeneral, "Port", 0), 8007);
}

TEST_F(ProfileFileTest, WritesKeepEverythingElseInPlace) {
  Write("; site settings\n[A]\nx=1\ny=2\n\n[Local]\nDateTt=old\n[B]\nz=3\n");
  IniFile ini(path_);
  ASSERT_TRUE(ini.WriteString("local", "DATETT", "new"));  // replaced in place
  ASSERT_TRUE(ini.WriteString("A", "w", "4"));             // added at the end of its section
  ASSERT_TRUE(ini.WriteString("C", "v", "5"));             // a new section at the end
  EXPECT_EQ(Read(),
            "; site settings\r\n[A]\r\nx=1\r\ny=2\r\nw=4\r\n\r\n[Local]\r\nDATETT=new\r\n[B]\r\nz=3\r\n"
            "[C]\r\nv=5\r\n");
}

TEST_F(ProfileFileTest, EraseSectionRemovesItsKeysOnly) {
  Write("[A]\r\nx=1\r\n[IP Autorises]\r\nNombreIP=1\r\nIP1=1.2.3.4\r\n[B]\r\nz=3\r\n");
  IniFile ini(path_);
  ASSERT_TRUE(ini.EraseSection("ip autorises"));
  EXPECT_EQ(Read(), "[A]\r\nx=1\r\n[B]\r\nz=3\r\n");
  EXPECT_EQ(ini.ReadString("IP Autorises", "IP1", "none"), "none");

  const std::string absent = (dir_ / "absent.par").string();
  EXPECT_TRUE(IniFile(absent).EraseSection("A"));
  EXPECT_FALSE(fs::exists(absent)) << "erasing from no file creates none";
}

TEST_F(ProfileFileTest, SectionReadInFileOrderAndReplacedWhole) {
  Write("[A]\r\nx=1\r\n[List]\r\nb=2\r\nA=1\r\nB=3\r\n; note\r\n[B]\r\nz=3\r\n[list]\r\nc=4\r\n");
  IniFile ini(path_);
  const auto entries = ini.ReadSection("LIST");
  ASSERT_EQ(entries.size(), 2u) << "a key written twice counts once, at its first place";
  EXPECT_EQ(entries[0].key + "=" + entries[0].value, "b=2");
  EXPECT_EQ(entries[1].key + "=" + entries[1].value, "A=1");
  EXPECT_TRUE(IniFile((dir_ / "absent.par").string()).ReadSection("List").empty());

  // Every copy of the section goes, so that no older key resurfaces.
  ASSERT_TRUE(ini.ReplaceSection("List", {{"n", "1"}, {"k1", "v"}}));
  EXPECT_EQ(Read(), "[A]\r\nx=1\r\n[B]\r\nz=3\r\n[List]\r\nn=1\r\nk1=v\r\n");
}

TEST_F(ProfileFileTest, RefusedWriteNamesTheFile) {
  const std::string path = (dir_ / "missing-folder" / "orbal.par").string();
  IniFile ini(path);
  std::string error;
  EXPECT_FALSE(ini.WriteString("Local", "DateTt", "x", &error));
  EXPECT_EQ(error, std::string(orbal::operator""_w1252<"Impossible d'écrire dans ">()) + path);
  error.clear();
  EXPECT_FALSE(ini.ReplaceSection("IP Autorises", {{"IP1", "1.2.3.4"}}, &error));
  EXPECT_FALSE(error.empty());
}

TEST_F(ProfileFileTest, ReadOnlyFileRefusesWrites) {
  Write("[G]\r\nPort=1\r\n");
  fs::permissions(path_, fs::perms::owner_read);
  std::string error;
  EXPECT_FALSE(IniFile(path_).WriteInteger("G", "Port", 2, &error));
  EXPECT_FALSE(IniFile(path_).EraseSection("G", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(Read(), "[G]\r\nPort=1\r\n");
}

// A program folder the user cannot create files in, holding a parameter
// file he may write: the write still succeeds, in place. Root creates files
// anywhere, so as root the write runs in a child that gives up its rights.
TEST_F(ProfileFileTest, WritableFileInAFolderClosedToNewFilesIsRewrittenInPlace) {
  Write("[G]\r\nPort=1\r\n");
  fs::permissions(path_, fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec));
  fs::permissions(dir_, ::geteuid() == 0 ? fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                               fs::perms::others_read | fs::perms::others_exec
                                         : fs::perms::owner_read | fs::perms::owner_exec);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::_Exit(2);
    // Confirm the folder refuses new files before relying on it.
    const std::string probe = (dir_ / "probe").string();
    if (::creat(probe.c_str(), 0644) >= 0) std::_Exit(3);
    std::_Exit(IniFile(path_).WriteInteger("G", "Port", 2) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  fs::permissions(dir_, fs::perms::owner_all);
  EXPECT_EQ(Read(), "[G]\r\nPort=2\r\n");
  EXPECT_EQ(Files(), std::vector<std::string>{"orbal.par"});
}

TEST_F(ProfileFileTest, LineBreaksInNamesOrValuesAreRefused) {
  Write("[G]\r\nPort=1\r\n");
  IniFile ini(path_);
  std::string error;
  // A value must not smuggle in a section or a key of its own.
  EXPECT_FALSE(ini.WriteString("Local", "DateTt", "x\r\n[G]\r\nPort=2", &error));
  EXPECT_FALSE(ini.WriteString("Local", "Date=Tt", "x"));
  EXPECT_FALSE(ini.WriteString("Lo]cal", "DateTt", "x"));
  EXPECT_FALSE(ini.ReplaceSection("IP Autorises", {{"IP1", "1.2.3.4\nNombreIP=9"}}));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(Read(), "[G]\r\nPort=1\r\n");
}

// One access reads the file once: its reads agree with each other and with
// its own writes; the next access sees a change made by hand meanwhile.
TEST_F(ProfileFileTest, EachAccessReadsTheFileOnceAndTheNextSeesItAsItIsNow) {
  IniFile ini(path_);
  ASSERT_TRUE(ini.WriteInteger(kGeneral, "Port", 8007));
  EXPECT_EQ(ini.ReadInteger(kGeneral, "Port", 0), 8007);
  Write("[" + kGeneral + "]\r\nPort=9000\r\n");  // edited by hand meanwhile
  EXPECT_EQ(ini.ReadInteger(kGeneral, "Port", 0), 8007);
  EXPECT_EQ(IniFile(path_).ReadInteger(kGeneral, "Port", 0), 9000);
}

struct HostileCase {
  const char* name;
  std::function<void(const std::string& path, const fs::path& dir)> make;
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

class HostileParameterFileTest : public ProfileFileTest, public ::testing::WithParamInterface<HostileCase> {};

// The file is edited by hand: what stands in its place may be anything. It
// is never waited for and never read past the bound; its keys read as
// defaults (with a reason to tell), and a write neither replaces it nor
// waits for it.
TEST_P(HostileParameterFileTest, ReadsAsDefaultsAndRefusesWritesWithoutWaiting) {
  GetParam().make(path_, dir_);
  const auto before = fs::symlink_status(path_).type();
  // A wait in open() or an endless read ends the test here.
  ::alarm(20);
  IniFile ini(path_);
  EXPECT_EQ(ini.ReadInteger(kGeneral, "Port", 8007), 8007);
  EXPECT_TRUE(ini.ReadSection("IP Autorises").empty());
  EXPECT_EQ(ini.ReadFailure(), std::string(orbal::operator""_w1252<"Impossible de lire ">()) + path_);
  std::string error;
  EXPECT_FALSE(IniFile(path_).WriteString("Local", "DateTt", "x", &error));
  EXPECT_EQ(error, std::string(orbal::operator""_w1252<"Impossible d'écrire dans ">()) + path_);
  EXPECT_FALSE(IniFile(path_).EraseSection(kGeneral));
  ::alarm(0);
  EXPECT_EQ(fs::symlink_status(path_).type(), before) << "the file in place was replaced";
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, HostileParameterFileTest,
    ::testing::Values(
        HostileCase{"Fifo",
                    [](const std::string& path, const fs::path&) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        HostileCase{"LinkToAnEndlessDevice",
                    [](const std::string& path, const fs::path&) { fs::create_symlink("/dev/zero", path); }},
        HostileCase{"Folder", [](const std::string& path, const fs::path&) { fs::create_directory(path); }},
        HostileCase{"LargerThanTheBound",
                    [](const std::string& path, const fs::path&) {
                      std::string text = "[" + kGeneral + "]\r\nPort=9000\r\n";
                      text.resize(orbal::kMaxParameterFileSize + 1, ';');
                      std::ofstream(path, std::ios::binary) << text;
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProfileFileTest, FileOfExactlyTheBoundIsRead) {
  std::string text = "[" + kGeneral + "]\r\nPort=9000\r\n;";
  text.resize(orbal::kMaxParameterFileSize, ';');
  Write(text);
  IniFile ini(path_);
  EXPECT_EQ(ini.ReadInteger(kGeneral, "Port", 8007), 9000);
  EXPECT_EQ(ini.ReadFailure(), "");
  EXPECT_EQ(IniFile((dir_ / "absent.par").string()).ReadFailure(), "") << "an absent file is no failure";
}

// A hand-made list of many keys is read in one pass, each key once.
TEST_F(ProfileFileTest, LongSectionReadsEveryKeyOnceInFileOrder) {
  std::string text = "[List]\r\n";
  constexpr int kKeys = 100000;
  for (int i = 1; i <= kKeys; ++i) text += "k" + std::to_string(i) + "=" + std::to_string(i) + "\r\n";
  text += "K1=again\r\n";  // the same key in another case: the first counts
  Write(text);
  const auto entries = IniFile(path_).ReadSection("List");
  ASSERT_EQ(entries.size(), std::size_t{kKeys});
  EXPECT_EQ(entries.front().value, "1");
  EXPECT_EQ(entries.back().key, "k" + std::to_string(kKeys));
}

TEST_F(ProfileFileTest, WriteReplacesTheFileWholeAndKeepsItsPermissions) {
  Write("[G]\r\nPort=1\r\n");
  fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  struct stat before {};
  ASSERT_EQ(::stat(path_.c_str(), &before), 0);
  ASSERT_TRUE(IniFile(path_).WriteInteger("G", "Port", 2));
  struct stat after {};
  ASSERT_EQ(::stat(path_.c_str(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino) << "a new file renamed over the old one";
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(Files(), std::vector<std::string>{"orbal.par"}) << "no temporary left behind";
}

// The children are killed wherever their loop of writes happens to be,
// mostly while the new text waits for the disk: the file stays whole, and
// nothing the child wrote outlives the next write (a temporary name exists
// only for the moment of the rename, and the next write removes it).
TEST_F(ProfileFileTest, WriteKilledHalfwayLeavesTheFileWholeAndNothingBeside) {
  ASSERT_TRUE(IniFile(path_).WriteString("Local", "DateTt", "first"));
  for (int round = 0; round < 5; ++round) {
    EXPECT_TRUE(orbal::testing::KillChildWhenReady([this](int ready) {
      for (int i = 0; IniFile(path_).WriteString("Local", "DateTt", "run " + std::to_string(i)); ++i)
        if (i == 0 && ::write(ready, "w", 1) != 1) return;
    }));
    EXPECT_EQ(IniFile(path_).ReadString("Local", "DateTt", "").rfind("run ", 0), 0u);
    ASSERT_TRUE(IniFile(path_).WriteString("Local", "Next", "write"));
    EXPECT_EQ(Files(), std::vector<std::string>{"orbal.par"});
  }
}

TEST_F(ProfileFileTest, TemporariesOfDeadProcessesGoWithTheNextWrite) {
  const pid_t dead = orbal::testing::DeadProcessId();
  ASSERT_GT(dead, 0);
  const std::string ofDead = "orbal.par.tmp-" + std::to_string(dead) + "-0";
  const std::string ofLiving = "orbal.par.tmp-" + std::to_string(::getpid()) + "-99";
  for (const std::string& name : {ofDead, ofLiving}) std::ofstream(dir_ / name) << "[Local]\r\nDateTt=cut";
  ASSERT_TRUE(IniFile(path_).WriteString("Local", "DateTt", "x"));
  std::vector<std::string> files = Files();
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"orbal.par", ofLiving}));
}

// An installed parameter file belongs to the group of the people who write
// it; a write by root, or by a member whose own group differs, keeps it.
TEST_F(ProfileFileTest, WriteKeepsTheFilesGroup) {
  gid_t other = 0;
  if (::geteuid() == 0) {
    other = 54321;
  } else {
    std::vector<gid_t> groups(static_cast<std::size_t>(::getgroups(0, nullptr)));
    groups.resize(static_cast<std::size_t>(::getgroups(static_cast<int>(groups.size()), groups.data())));
    for (const gid_t g : groups)
      if (g != ::getegid()) other = g;
    if (other == 0) GTEST_SKIP() << "needs root or a second group";
  }
  Write("[G]\r\nPort=1\r\n");
  ASSERT_EQ(::chown(path_.c_str(), static_cast<uid_t>(-1), other), 0);
  ASSERT_EQ(::chmod(path_.c_str(), 0664), 0);
  ASSERT_TRUE(IniFile(path_).WriteInteger("G", "Port", 2));
  struct stat after {};
  ASSERT_EQ(::stat(path_.c_str(), &after), 0);
  EXPECT_EQ(after.st_gid, other);
  EXPECT_EQ(after.st_mode & 07777, 0664u);
}

TEST_F(ProfileFileTest, WriteThroughASymbolicLinkKeepsTheLink) {
  const std::string real = (dir_ / "real.par").string();
  std::ofstream(real, std::ios::binary) << "[G]\r\nPort=1\r\n";
  fs::create_symlink(real, path_);
  ASSERT_TRUE(IniFile(path_).WriteInteger("G", "Port", 2));
  EXPECT_TRUE(fs::is_symlink(path_));
  EXPECT_EQ(IniFile(real).ReadInteger("G", "Port", 0), 2);
}

TEST_F(ProfileFileTest, ParameterFileLivesInTheProgramDirectory) {
  orbal::SetProgramDirectoryForTesting(dir_.string());
  EXPECT_EQ(orbal::ParameterFilePath(), path_);
  orbal::SetProgramDirectoryForTesting("");
}

}  // namespace
