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

// Holds the program's exit status (-1 when it did not exit normally or could not start) and its
// stdout and stderr merged.
struct Outcome {
  int status;
  std::string output;
};

// Quotes the executable path for the shell, but appends args as given, so callers quote their own
// paths; 2>&1 merges stderr into the pipe.
Outcome run(const std::string& args) {
  std::string command = std::string("'") + ORBAL_KEYS_EXE + "' " + args + " 2>&1";
  Outcome r{-1, ""};
  std::FILE* p = ::popen(command.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  // The loop reads until EOF before pclose, so the child never blocks on a full pipe.
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.output.append(buf, n);
  int w = ::pclose(p);
  // Termination by a signal gives -1, which no expected status equals.
  r.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
  return r;
}

// Returns the permission bits, or 07777 when stat fails, a value no expected mode equals.
unsigned modeOf(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 07777;
}

class OrbalKeys : public ::testing::Test {
 protected:
  // Each test gets a folder named after itself, cleared before and after, so leftovers from an
  // earlier run cannot make new fail.
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("orbal_keys_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Single-quoted so it passes through run's shell as one argument.
  std::string dir() const { return "'" + dir_.string() + "'"; }
  fs::path dir_;
};

TEST_F(OrbalKeys, NewWritesAPrivateAuthorityAndNeverReplacesIt) {
  Outcome r = run("new " + dir());
  ASSERT_EQ(r.status, 0) << r.output;
  fs::path manifest = dir_ / "authority.json";
  // The authority folder must be 0700 and its manifest 0600.
  EXPECT_EQ(modeOf(dir_), 0700u);
  EXPECT_EQ(modeOf(manifest), 0600u);
  Secret first = readTextFile(manifest);
  EXPECT_NO_THROW(readAuthority(parseJson(first)));

  // A second new on the same folder exits 1 and leaves the manifest unchanged.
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
  // Skipping the first line and the 'D' that opens the second leaves the 24-digit holder number,
  // which issued.log must contain.
  EXPECT_NE(log.find(first.substr(first.find('\n') + 2, 24)), std::string::npos) << "holder number not logged";

  r = run("issue " + dir() + " --share 3");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_EQ(readTextFile(image), first);
  r = run("issue " + dir() + " --share 3 --force");
  EXPECT_EQ(r.status, 0) << r.output;
  // A forced reissue replaces the image with different contents.
  EXPECT_NE(readTextFile(image), first);

  fs::path out = dir_ / "elsewhere.image";
  // --out writes the image elsewhere, still as 0600.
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
      {"verify a b c", "one image"},
      {"check", "one folder"},
  };
  // Every usage error exits 2 and says why. The issue cases run before any authority exists, so
  // options are checked before the folder is read; the missing manifest alone gives status 1.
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
  // Help must list each command and the testing-only options.
  for (const char* word : {"new DIR", "issue DIR", "builtin DIR", "check DIR", "verify IMAGE [DIR | EXPORT]",
                           "For testing only", "--foreign-root"})
    EXPECT_NE(r.output.find(word), std::string::npos) << word;
}

TEST_F(OrbalKeys, CheckPassesAConsistentAuthorityAndNamesAFault) {
  ASSERT_EQ(run("new " + dir()).status, 0);
  Outcome r = run("check " + dir());
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("authority consistent"), std::string::npos) << r.output;

  // A hand edit that keeps the manifest well-formed but swaps two shares.
  AuthorityRecord a = readAuthority(readManifest(dir_));
  // Swapping shares 3 and 4 keeps the manifest well-formed. The old file is removed first because
  // writePrivateFile refuses to replace without being asked.
  std::swap(a.shares[2], a.shares[3]);
  fs::remove(dir_ / "authority.json");
  writePrivateFile(dir_ / "authority.json", writeJson(authorityToJson(a, "")), false);
  r = run("check " + dir());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("do not recombine"), std::string::npos) << r.output;
}

// The export is what a site's build takes instead of the authority: the
// built-in record whole, and none of what stays behind.
TEST_F(OrbalKeys, BuiltinExportsTheBuiltinRecordAndNothingElse) {
  ASSERT_EQ(run("new " + dir()).status, 0);
  const fs::path exported = dir_ / "builtin.json";
  Outcome r = run("builtin " + dir() + " '" + exported.string() + "'");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(modeOf(exported), 0600u);
  const AuthorityRecord a = readAuthority(readManifest(dir_));
  // Both sides go through builtinSource, so the export and the manifest's built-in record must
  // give the same source.
  EXPECT_EQ(builtinSource(readBuiltin(readBuiltinSource(exported))), builtinSource(a.builtin));
  const std::string text(readTextFile(exported));
  // Without an output path, builtin prints the same export to stdout.
  EXPECT_EQ(run("builtin " + dir()).output, text);
  // No private exponent, the secret, the link key, or shares 2 to 5 may appear in the export;
  // share 1 is part of the built-in record.
  for (const std::string_view secret : {a.rootKey.d.view(), a.holderKey.d.view(), a.secret.view(), a.linkKey.view(),
                                        a.shares[1].view(), a.shares[2].view(), a.shares[3].view(), a.shares[4].view()})
    EXPECT_EQ(text.find(secret), std::string::npos) << "a secret of the authority is in the export";
}

// The demo key's check value, from tests/engine/key_check_value_reference.py;
// new and issue print the value of their own authority.
TEST_F(OrbalKeys, NewIssueAndCheckPrintTheKeyCheckValue) {
  Outcome r = run(std::string("check '") + ORBAL_KEYS_DEMO + "'");
  EXPECT_EQ(r.status, 0) << r.output;
  // The demo authority's check value is fixed.
  EXPECT_NE(r.output.find("valeur de contrôle de la clé : 7PDYRYZZS6W3XG15C\n"), std::string::npos) << r.output;

  r = run("new " + dir());
  ASSERT_EQ(r.status, 0) << r.output;
  const std::size_t at = r.output.find("valeur de contrôle de la clé : ");
  ASSERT_NE(at, std::string::npos) << r.output;
  const std::string line = r.output.substr(at, r.output.find('\n', at) - at + 1);
  // The line is the prefix, a 17-character value and '\n', so 18 more bytes; the prefix's
  // multibyte characters count the same on both sides.
  EXPECT_EQ(line.size(), std::string("valeur de contrôle de la clé : ").size() + 18) << line;
  // A new authority must not reproduce the demo value.
  EXPECT_EQ(line.find("7PDYRYZZS6W3XG15C"), std::string::npos) << "a new authority has a key of its own";
  EXPECT_NE(run("issue " + dir() + " --share 4").output.find(line), std::string::npos);
  EXPECT_NE(run("check " + dir()).output.find(line), std::string::npos);
}

// A key officer with a fresh authority and a good image: told so against
// that authority, by its folder or by its export, with the value that the
// programs will show; against the authority compiled into the tool, told
// which one that is.
TEST_F(OrbalKeys, VerifyAgainstAFreshAuthorityByFolderOrExport) {
  ASSERT_EQ(run("new " + dir()).status, 0);
  ASSERT_EQ(run("issue " + dir() + " --share 3").status, 0);
  const fs::path exported = dir_ / "builtin.json";
  ASSERT_EQ(run("builtin " + dir() + " '" + exported.string() + "'").status, 0);
  const AuthorityRecord a = readAuthority(readManifest(dir_));
  const std::string line = "valeur de contrôle de la clé : ";
  const std::string checkLine = run("check " + dir()).output;
  // Takes the 17-character value that follows the prefix in check's output.
  const std::string value = checkLine.substr(checkLine.find(line) + line.size(), 17);
  const std::string valid =
      "image valide pour l'autorité " + a.builtin.root.holder + ", part 3, " + line + value + "\n";
  const std::string image = " '" + (dir_ / "share3.image").string() + "'";
  // verify gives the same verdict and text whether the authority is named by its folder or by its
  // export.
  for (const std::string& against : {dir(), "'" + exported.string() + "'"}) {
    Outcome r = run("verify" + image + " " + against);
    EXPECT_EQ(r.status, 0) << against << "\n" << r.output;
    EXPECT_EQ(r.output, valid) << against;
  }
  // With no authority named, verify checks against the one compiled in, refuses this fresh image
  // with status 1, and says how to name another.
  Outcome r = run("verify" + image);
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_EQ(r.output.rfind("checked against ", 0), 0u) << r.output;
  EXPECT_NE(r.output.find("orbal-keys verify IMAGE DIR|EXPORT"), std::string::npos) << r.output;

  // Another authority's image stays refused when the right one is named.
  r = run(std::string("verify '") + ORBAL_KEYS_DEMO + "/share2.image' " + dir());
  EXPECT_EQ(r.status, 1) << r.output;
  // The refusal starts with the code 2 and a space.
  EXPECT_EQ(r.output.substr(0, 2), "2 ") << r.output;
}

// Against the demo authority named by its folder, so that this runs in every
// build: the fixtures are the demo authority's own refusals.
TEST_F(OrbalKeys, VerifyGivesTheLibrarysVerdict) {
  const std::string demo = ORBAL_KEYS_DEMO, fixtures = ORBAL_KEYS_FIXTURES;
  // 788690185640467487228257 is the demo authority's holder, as named in every valid verdict.
  const std::string valid = "image valide pour l'autorité 788690185640467487228257, part ";
  const std::string value = ", valeur de contrôle de la clé : 7PDYRYZZS6W3XG15C\n";
  struct Case {
    std::string image;
    std::string line;
  } cases[] = {
      {demo + "/share2.image", valid + "2" + value},
      {demo + "/share3.image", valid + "3" + value},
      {demo + "/share4.image", valid + "4" + value},
      {demo + "/share5.image", valid + "5" + value},
      {fixtures + "/share1.image", "1 ERREUR FATALE : problème d'allocation mémoire\n"},
      {fixtures + "/share6.image", "1 ERREUR FATALE : problème d'allocation mémoire\n"},
      {fixtures + "/foreign_root.image",
       "2 ERREUR FATALE : l'image contenue sur la diquette est non conforme ou altérée\n"},
      {fixtures + "/wrong_label.image",
       "2 ERREUR FATALE : l'image contenue sur la diquette est non conforme ou altérée\n"},
      {demo + "/no-such.image", "3 ERREUR FATALE : l'image est absente\n"},
  };
  // Only the leading part of the output is compared. Valid verdicts begin with 'i' and exit 0;
  // refusals begin with a code 1 to 3 and exit 1.
  for (const Case& c : cases) {
    Outcome r = run("verify '" + c.image + "' '" + demo + "'");
    EXPECT_EQ(r.output.substr(0, c.line.size()), c.line) << c.image;
    EXPECT_EQ(r.status, c.line[0] == 'i' ? 0 : 1) << c.image;
  }
}

#ifdef ORBAL_KEYS_VERIFY_DEMO
// Without an authority, the one compiled in: the demo one in this build.
TEST_F(OrbalKeys, VerifyWithoutAnAuthorityNamesTheDemoOne) {
  // Built only when ORBAL_KEYS_VERIFY_DEMO is defined, when the demo authority is the one compiled
  // in.
  Outcome r = run(std::string("verify '") + ORBAL_KEYS_DEMO + "/share2.image'");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output,
            "checked against the public demo authority this orbal-keys was built with, 788690185640467487228257; "
            "name another with: orbal-keys verify IMAGE DIR|EXPORT\n"
            "image valide pour l'autorité 788690185640467487228257, part 2, valeur de contrôle de la clé : "
            "7PDYRYZZS6W3XG15C\n");
}
#endif

}  // namespace
}  // namespace orbal::keys
