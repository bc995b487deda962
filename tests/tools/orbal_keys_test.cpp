// The orbal-keys program as an issuer uses it: commands, exit statuses,
// file modes, and the library's verdict on the images it issues.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/keyauthority/authority.h"
#include "tools/keyauthority/builtin_source.h"
#include "tools/keyauthority/issuer.h"

namespace orbal::keys {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status;
  std::string output;
};

Outcome run(const std::string& args) {
  std::string command = std::string("'") + ORBAL_KEYS_EXE + "' " + args + " 2>&1";
  Outcome r{-1, ""};
  std::FILE* p = ::popen(command.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.output.append(buf, n);
  int w = ::pclose(p);
  r.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
  return r;
}

unsigned modeOf(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 07777;
}

class OrbalKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("orbal_keys_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string dir() const { return "'" + dir_.string() + "'"; }
  fs::path dir_;
};

TEST_F(OrbalKeys, NewWritesAPrivateAuthorityAndNeverReplacesIt) {
  Outcome r = run("new " + dir());
  ASSERT_EQ(r.status, 0) << r.output;
  fs::path manifest = dir_ / "authority.json";
  EXPECT_EQ(modeOf(dir_), 0700u);
  EXPECT_EQ(modeOf(manifest), 0600u);
  Secret first = readTextFile(manifest);
  EXPECT_NO_THROW(readAuthority(parseJson(first)));

  r = run("new " + dir());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("already exists"), std::string::npos) << r.output;
  EXPECT_EQ(readTextFile(manifest), first);
}

TEST_F(OrbalKeys, IssueWritesAPrivateImageLogsItAndKeepsExistingOnes) {
  ASSERT_EQ(run("new " + dir()).status, 0);
  Outcome r = run("issue " + dir() + " --share 3");
  ASSERT_EQ(r.status, 0) << r.output;
  fs::path image = dir_ / "share3.image";
  EXPECT_EQ(modeOf(image), 0600u);
  std::string first(readTextFile(image));
  std::string log(readTextFile(dir_ / "issued.log"));
  EXPECT_NE(log.find("share 3"), std::string::npos) << log;
  EXPECT_NE(log.find(first.substr(first.find('\n') + 2, 24)), std::string::npos) << "holder number not logged";

  r = run("issue " + dir() + " --share 3");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_EQ(readTextFile(image), first);
  r = run("issue " + dir() + " --share 3 --force");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(readTextFile(image), first);

  fs::path out = dir_ / "elsewhere.image";
  r = run("issue " + dir() + " --share 5 --out '" + out.string() + "'");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(modeOf(out), 0600u);
}

TEST_F(OrbalKeys, UsageErrorsExitWithTwoAndSayWhy) {
  struct Case {
    std::string args;
    const char* says;
  } cases[] = {
      {"", "usage"},
      {"frobnicate", "unknown command"},
      {"new", "needs a folder"},
      {"issue " + dir(), "--share"},
      {"issue " + dir() + " --share 1", "2, 3, 4 or 5"},
      {"issue " + dir() + " --share 6", "2, 3, 4 or 5"},
      {"issue " + dir() + " --share two", "whole number"},
      {"issue " + dir() + " --share", "needs a value"},
      {"issue " + dir() + " --share 2 --label AB", "6 characters"},
      {"issue " + dir() + " --share 2 --share-number 100", "0 to 99"},
      {"issue " + dir() + " --share 2 --colour red", "unknown option"},
      {"verify", "one image"},
      {"check", "one folder"},
  };
  for (const Case& c : cases) {
    Outcome r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.args << "\n" << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << "\n" << r.output;
  }
  Outcome r = run("issue " + dir() + " --share 2");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("authority.json"), std::string::npos) << r.output;
}

TEST_F(OrbalKeys, HelpListsCommandsAndTheTestingOptions) {
  Outcome r = run("--help");
  EXPECT_EQ(r.status, 0);
  for (const char* word :
       {"new DIR", "issue DIR", "builtin DIR", "check DIR", "verify IMAGE", "For testing only", "--foreign-root"})
    EXPECT_NE(r.output.find(word), std::string::npos) << word;
}

TEST_F(OrbalKeys, CheckPassesAConsistentAuthorityAndNamesAFault) {
  ASSERT_EQ(run("new " + dir()).status, 0);
  Outcome r = run("check " + dir());
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("authority consistent"), std::string::npos) << r.output;

  // A hand edit that keeps the manifest well-formed but swaps two shares.
  AuthorityRecord a = readAuthority(readManifest(dir_));
  std::swap(a.shares[2], a.shares[3]);
  fs::remove(dir_ / "authority.json");
  writePrivateFile(dir_ / "authority.json", writeJson(authorityToJson(a, "")), false);
  r = run("check " + dir());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("do not recombine"), std::string::npos) << r.output;
}

TEST_F(OrbalKeys, BuiltinPrintsWhatTheGeneratorWrites) {
  Outcome r = run(std::string("builtin '") + ORBAL_KEYS_AUTHORITY + "'");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, builtinSource(readBuiltin(readManifest(ORBAL_KEYS_AUTHORITY))));
}

#ifdef ORBAL_KEYS_VERIFY_DEMO
TEST_F(OrbalKeys, VerifyGivesTheLibrarysVerdict) {
  const std::string demo = ORBAL_KEYS_DEMO, fixtures = ORBAL_KEYS_FIXTURES;
  struct Case {
    std::string image;
    const char* line;
  } cases[] = {
      {demo + "/share2.image", "0 loaded\n"},
      {demo + "/share3.image", "0 loaded\n"},
      {demo + "/share4.image", "0 loaded\n"},
      {demo + "/share5.image", "0 loaded\n"},
      {fixtures + "/share1.image", "1 ERREUR FATALE : problème d'allocation mémoire\n"},
      {fixtures + "/share6.image", "1 ERREUR FATALE : problème d'allocation mémoire\n"},
      {fixtures + "/foreign_root.image",
       "2 ERREUR FATALE : l'image contenue sur la diquette est non conforme ou altérée\n"},
      {fixtures + "/wrong_label.image",
       "2 ERREUR FATALE : l'image contenue sur la diquette est non conforme ou altérée\n"},
      {demo + "/no-such.image", "3 ERREUR FATALE : l'image est absente\n"},
  };
  for (const Case& c : cases) {
    Outcome r = run("verify '" + c.image + "'");
    EXPECT_EQ(r.output.substr(0, std::string(c.line).size()), c.line) << c.image;
    EXPECT_EQ(r.status, c.line[0] == '0' ? 0 : 1) << c.image;
  }
}

// An image from another authority must not load into a library built with
// the demo one, even though it is genuine for its own authority.
TEST_F(OrbalKeys, ImagesOfAnotherAuthorityAreRefused) {
  ASSERT_EQ(run("new " + dir()).status, 0);
  ASSERT_EQ(run("issue " + dir() + " --share 2").status, 0);
  Outcome r = run("verify " + dir() + "/share2.image");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output.substr(0, 2), "2 ") << r.output;
}
#endif

}  // namespace
}  // namespace orbal::keys
