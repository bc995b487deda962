// orbal-keys: the offline key authority. See usage() for the commands.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/keyauthority/authority.h"
#include "tools/keyauthority/builtin_source.h"
#include "tools/keyauthority/issuer.h"
#include "tools/keyauthority/library_check.h"

#include "base/version_line.h"

namespace fs = std::filesystem;
using namespace orbal::keys;

namespace {

// Printed to stdout for help, and to stderr with exit status 2 when no command is given; the
// commands and options it lists are the ones main and the command functions below parse.
const char* const kUsage =
    "usage: orbal-keys COMMAND ...\n"
    "\n"
    "  new DIR [--comment TEXT]\n"
    "      Create a key authority in DIR (made with mode 0700 if absent):\n"
    "      root and built-in holder keys, a new secret split into five shares.\n"
    "      Writes DIR/authority.json with mode 0600; never replaces one.\n"
    "  issue DIR --share K [--out FILE] [--force]\n"
    "      Issue the key image of share K (2 to 5) for a new holder. Written to\n"
    "      FILE, by default DIR/shareK.image, with mode 0600; an existing file\n"
    "      is replaced only with --force. Each image is logged in DIR/issued.log.\n"
    "  builtin DIR [OUTPUT]\n"
    "      Export DIR's built-in material: share 1 and the public certificates,\n"
    "      the library's part and nothing else (stdout by default; OUTPUT is\n"
    "      written with mode 0600). A site's build takes it with\n"
    "      -DORBAL_BUILTIN=OUTPUT, so that authority.json never leaves DIR.\n"
    "  check DIR\n"
    "      Check every relation in DIR's authority that the library relies on:\n"
    "      moduli and constants, signatures, the built-in seal, the coefficient\n"
    "      table and that every pair of shares gives the secret.\n"
    "  verify IMAGE [DIR | EXPORT]\n"
    "      Load IMAGE with the library's own loader against the authority in DIR,\n"
    "      or against the built-in export EXPORT; without either, against the\n"
    "      authority this orbal-keys was built with, which it names. A valid\n"
    "      image gives its share number and the key check value; otherwise the\n"
    "      result code and its message. Exit status 0 only when the image loads.\n"
    "  help, --help\n"
    "  --version\n"
    "      The version and the key authority built into this program.\n"
    "\n"
    "For testing only (images the library must refuse), issue also takes:\n"
    "  --share-number N   seal share K's value under share number N (0 to 99)\n"
    "  --label L          seal with the 6-character label L instead of AMBHO1\n"
    "  --foreign-root     sign the certificate with a fresh root unknown to DIR\n"
    "\n"
    "new, issue, check and verify print the key check value: the linkage number\n"
    "of the fictitious identity 0000000000000, born 01/01/1900, sex 1. Every\n"
    "site whose programs show the same value derives with the same key.\n"
    "\n"
    "An authority folder holds private keys and the secret: keep it offline,\n"
    "readable by its owner alone, and never commit it.\n";

// Printed before every key check value, so the line reads the same from new, issue, check and
// verify.
const char* const kCheckValueLabel = "valeur de contrôle de la clé : ";

// Thrown for bad command lines only; main catches it ahead of other exceptions, prints the usage
// hint and exits with status 2 instead of 1.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Accepts only text that std::stoi consumes entirely. "12x" stops after 2 of its 3 characters and
// "" consumes none, so both throw; so does an out-of-range number, whose exception leaves used at
// 0.
int parseInt(const std::string& text, const std::string& option) {
  std::size_t used = 0;
  int v = 0;
  try {
    v = std::stoi(text, &used, 10);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != text.size() || text.empty()) throw UsageError(option + " needs a whole number, not \"" + text + "\"");
  return v;
}

// Leaves i on the value it returns, so the caller's loop steps past it; an option given as the
// last argument has no value and throws.
std::string takeValue(const std::vector<std::string>& args, std::size_t& i) {
  if (i + 1 >= args.size()) throw UsageError(args[i] + " needs a value");
  return args[++i];
}

// An authority readable by others has leaked in all but name; say so rather
// than refuse, since the owner may be about to move it somewhere safe.
void warnIfExposed(const fs::path& path) {
  std::error_code ec;
  fs::perms p = fs::status(path, ec).permissions();
  if (ec) return;
  // Any permission bit for group or others counts: a path with mode 0600 passes, one with 0640 is
  // reported.
  if ((p & (fs::perms::group_all | fs::perms::others_all)) != fs::perms::none)
    std::cerr << "orbal-keys: warning: " << path.string() << " is accessible to other users than its owner\n";
}

// Options and the folder may come in any order; only one folder is accepted, and any other
// argument starting with '-' is refused.
int commandNew(const std::vector<std::string>& args) {
  std::string dir, comment =
                       "Key authority of ORBAL. Holds private keys and the shared secret: keep offline, readable "
                       "by its owner alone, never commit.";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--comment")
      comment = takeValue(args, i);
    else if (!args[i].empty() && args[i][0] == '-')
      throw UsageError("unknown option " + args[i]);
    else if (dir.empty())
      dir = args[i];
    else
      throw UsageError("new takes one folder");
  }
  if (dir.empty()) throw UsageError("new needs a folder");
  fs::path folder(dir);
  // Checked before the folder is created or any key is generated, so a second run on the same
  // folder changes nothing.
  if (fs::exists(folder / kManifestName))
    throw std::runtime_error((folder / kManifestName).string() + " already exists; an authority is never replaced");
  if (!fs::exists(folder)) {
    // create_directories also makes missing parents, but only the last folder is then set to
    // owner-only access, whatever the umask gave it.
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
  } else {
    // An existing folder keeps its permissions; it is only reported when others can reach it.
    warnIfExposed(folder);
  }
  AuthorityRecord authority = createAuthority();
  // The last argument is the flag that issue fills from --force; false here keeps the usage text's
  // rule that authority.json is never replaced.
  writePrivateFile(folder / kManifestName, writeJson(authorityToJson(authority, comment)), false);
  std::cout << "authority created in " << folder.string() << "\n"
            << "holder number " << authority.builtin.root.holder << "\n"
            << kCheckValueLabel << checkValueOfLinkKey(authority.linkKey) << "\n"
            << "next: orbal-keys issue " << folder.string() << " --share 2\n";
  return 0;
}

void logIssue(const fs::path& dir, const IssueOptions& o, const IssuedImage& image, const fs::path& out) {
  // The time is written in UTC, hence gmtime and the Z suffix in the format.
  std::time_t now = std::time(nullptr);
  char when[32];
  std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
  // A negative sealedNumber means the image is sealed under its own share, so the share is logged
  // in its place: --share 3 alone gives "share 3 sealed-number 3".
  std::string line = std::string(when) + " share " + std::to_string(o.share) + " sealed-number " +
                     std::to_string(o.sealedNumber < 0 ? o.share : o.sealedNumber) + " label " + o.label +
                     (o.foreignRoot ? " foreign-root" : "") + " holder " + image.holder + " serial " + image.serial +
                     " -> " + out.string() + "\n";
  fs::path log = dir / "issued.log";
  // The whole log is read, extended by one line and written back with replacement allowed; holding
  // it in a Secret wipes that copy when it is freed.
  Secret text;
  if (fs::exists(log)) text = readTextFile(log);
  text += line;
  writePrivateFile(log, text, true);
}

int commandIssue(const std::vector<std::string>& args) {
  std::string dir, out;
  bool force = false, haveShare = false;
  IssueOptions o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--share") {
      o.share = parseInt(takeValue(args, i), a);
      haveShare = true;
    } else if (a == "--out") {
      out = takeValue(args, i);
    } else if (a == "--force") {
      force = true;
    } else if (a == "--share-number") {
      o.sealedNumber = parseInt(takeValue(args, i), a);
      if (o.sealedNumber < 0 || o.sealedNumber > 99) throw UsageError("--share-number must be 0 to 99");
    } else if (a == "--label") {
      o.label = takeValue(args, i);
      if (o.label.size() != 6) throw UsageError("--label needs 6 characters");
    } else if (a == "--foreign-root") {
      o.foreignRoot = true;
    } else if (!a.empty() && a[0] == '-') {
      throw UsageError("unknown option " + a);
    } else if (dir.empty()) {
      dir = a;
    } else {
      throw UsageError("issue takes one folder");
    }
  }
  if (dir.empty()) throw UsageError("issue needs the authority folder");
  if (!haveShare) throw UsageError("issue needs --share K (2 to 5)");
  // Presence and range are checked only after every argument is read, so --share may come
  // anywhere; share 1 is refused because it is the built-in one.
  if (o.share < 2 || o.share > 5) throw UsageError("--share must be 2, 3, 4 or 5");
  warnIfExposed(fs::path(dir) / kManifestName);
  AuthorityRecord authority = readAuthority(readManifest(dir));
  // The authority is checked before anything is issued, so an inconsistent manifest produces
  // neither an image nor a log line.
  checkAuthority(authority);
  fs::path target = out.empty() ? fs::path(dir) / ("share" + std::to_string(o.share) + ".image") : fs::path(out);
  // Tested before issuing, so a refused run creates no holder and no log entry; with --force, the
  // same flag lets writePrivateFile replace the file.
  if (!force && fs::exists(target)) throw std::runtime_error(target.string() + " already exists; not replaced");
  IssuedImage image = issueImage(authority, o);
  writePrivateFile(target, image.text, force);
  // Logged only once the image file is written, since a failure there throws first.
  logIssue(dir, o, image, target);
  std::cout << "share " << o.share << " issued to holder " << image.holder << " (serial " << image.serial << ") in "
            << target.string() << "\n";
  // Only an image sealed under its own share number, with the standard label and DIR's root,
  // reports a check value; the testing options make images the library must refuse.
  if (o.sealedNumber < 0 && o.label == kImageLabel && !o.foreignRoot)
    std::cout << kCheckValueLabel << checkValueOfLinkKey(authority.linkKey) << "\n";
  return 0;
}

int commandBuiltin(const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2) throw UsageError("builtin takes a folder and an optional output file");
  const Secret text = writeJson(builtinExport(readBuiltin(readManifest(args[0]))));
  if (args.size() == 2) {
    // An existing OUTPUT is replaced, unlike the manifest in new.
    writePrivateFile(args[1], text, true);
  } else {
    // Unbuffered, so that no stdio buffer keeps a copy of share 1; nothing
    // has been written to stdout yet, as setvbuf requires.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::cout.write(text.data(), std::streamsize(text.size()));
  }
  return 0;
}

int commandCheck(const std::vector<std::string>& args) {
  if (args.size() != 1) throw UsageError("check takes one folder");
  warnIfExposed(fs::path(args[0]) / kManifestName);
  const AuthorityRecord authority = readAuthority(readManifest(args[0]));
  checkAuthority(authority);
  // The same value again, by the library's own key assembly from each share
  // that an image can carry: what the programs will show with any image.
  const std::string value = checkValueOfLinkKey(authority.linkKey);
  // Share k sits at index k - 1, so the loop reads indexes 1 to 4. Any share whose assembled key
  // differs stops the check with its number, even after checkAuthority has passed.
  for (int k = 2; k <= 5; ++k)
    if (checkValueOfShare(authority.builtin, k, authority.shares[k - 1]) != value)
      throw std::runtime_error("the library's key from share " + std::to_string(k) + " is not the link key");
  std::cout << "authority consistent\n" << kCheckValueLabel << value << "\n";
  return 0;
}

int commandVerify(const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2) throw UsageError("verify takes one image file and an optional authority");
  // Indexed by the loader's result code, 0 to 3, as is cause below; the known test before printing
  // guards the index.
  static const char* const meaning[] = {
      "loaded",
      "ERREUR FATALE : problème d'allocation mémoire",
      "ERREUR FATALE : l'image contenue sur la diquette est non conforme ou altérée",
      "ERREUR FATALE : l'image est absente",
  };
  // The French texts are what the program shows; the causes tell the issuer
  // which of the situations behind one code it met.
  static const char* const cause[] = {
      "",
      "work memory exhausted, or a share number other than 2 to 5",
      "malformed or truncated image, a signature or seal that does not verify, or inconsistent built-in material",
      "the file cannot be opened",
  };
  // Stays default-constructed and unused when no export is named, since verifyImage then receives
  // nullptr.
  BuiltinRecord against;
  std::string name;
  if (args.size() == 2) {
    // readBuiltinSource takes either form the usage names: an authority folder or a built-in
    // export.
    against = readBuiltin(readBuiltinSource(args[1]));
    name = authorityName(against);
  } else {
    name = compiledAuthorityName();
#ifdef ORBAL_KEYS_DEMO_BUILTIN
    const char* const which = "the public demo authority";
#else
    const char* const which = "the authority";
#endif
    // A key officer holding another authority's image must not take a
    // refusal for a fault of the image.
    std::cout << "checked against " << which << " this orbal-keys was built with, " << name
              << "; name another with: orbal-keys verify IMAGE DIR|EXPORT\n";
  }
  const ImageVerdict v = verifyImage(args[0], args.size() == 2 ? &against : nullptr);
  if (v.code == 0) {
    std::cout << "image valide pour l'autorité " << name << ", part " << v.share << ", " << kCheckValueLabel
              << v.checkValue << "\n";
    return 0;
  }
  // ImageVerdict's code starts at -1, so a verdict the loader never filled, or any code outside 0
  // to 3, prints "unknown result" without indexing the tables.
  const bool known = v.code >= 0 && v.code <= 3;
  std::cout << v.code << " " << (known ? meaning[v.code] : "unknown result") << "\n";
  if (known) std::cout << "cause: " << cause[v.code] << "\n";
  // Every failed load, known or not, ends with status 1.
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Checked against the whole argument list before any command is parsed.
  if (orbal::AsksForVersion(argc, argv)) {
    std::cout << orbal::VersionLine("orbal-keys") << "\n";
    return 0;
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  // Without a command, the usage goes to stderr with the usage status 2.
  if (args.empty()) {
    std::cerr << kUsage;
    return 2;
  }
  std::string command = args[0];
  // The command name is removed so that each handler sees only its own arguments.
  args.erase(args.begin());
  // UsageError is caught first because it derives from std::runtime_error. Usage errors exit with
  // 2 and a hint; every other failure exits with 1.
  try {
    if (command == "help" || command == "--help" || command == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (command == "new") return commandNew(args);
    if (command == "issue") return commandIssue(args);
    if (command == "builtin") return commandBuiltin(args);
    if (command == "check") return commandCheck(args);
    if (command == "verify") return commandVerify(args);
    throw UsageError("unknown command " + command);
  } catch (const UsageError& e) {
    std::cerr << "orbal-keys: " << e.what() << "\n"
              << "run 'orbal-keys --help' for usage\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "orbal-keys: " << e.what() << "\n";
    return 1;
  }
}
