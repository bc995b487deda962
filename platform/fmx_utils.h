#pragma once
// FmxUtils: small services of the platform that the conversion, the report
// and the about box use: deleting a work file whatever its state, handing a
// document to the desktop, running a command to its end, copying a file,
// and the product version.
#include <functional>
#include <optional>
#include <string>

namespace orbal {

// Makes the file deletable if it is not (no write permission, immutable or
// append-only flag when the process may clear them) and deletes it. A
// symbolic link is removed, never its target. Every failure is ignored: the
// callers only want the file gone if it can be.
void ForceDeleteFile(const std::string& path);

// Asks the desktop to open the document (xdg-open) or, when parameters are
// given, starts the program with them in `directory`. Never waits and
// reports nothing: no caller looks at the outcome. The show state has no
// meaning here and is accepted for the callers' sake. Paths are file-system
// bytes.
void OpenWithShell(const std::string& path, const std::string& parameters = {}, const std::string& directory = {},
                   int showState = 5);

// Starts the command line (program and arguments, double quotes keeping a
// path with blanks whole) and waits for it to end, without a time limit, as
// printing does. False when the program could not be started; otherwise
// whether its exit code could be read (false after a crash). The show state
// has no meaning here.
bool RunAndWait(const std::string& commandLine, int showState = 1);

// Copies one file. The copy is written beside the destination and renamed
// over it once complete, so a failed copy leaves any former destination as
// it was and no partial file. False on any failure; the caller tells the
// user. The permissions of the source travel with the copy.
//
// `progress`, when given, is called before the first block and after each
// one with the bytes copied and the source's size; answering false stops
// the copy, which then fails in the same way.
using CopyProgress = std::function<bool(long long done, long long total)>;
bool ShellCopyFile(const std::string& source, const std::string& destination, const CopyProgress& progress = {});

// The four numbers of a product version.
struct VersionNumbers {
  unsigned Major = 0;
  unsigned Minor = 0;
  unsigned Release = 0;
  unsigned Build = 0;
};

// What GetProductVersion returns: the application title, "major.minor", the
// release and the build, in decimal; "<nc>" for each of the last three when
// the program carries no version.
struct ProductVersion {
  std::string Title;
  std::string Version;
  std::string Release;
  std::string Build;
};

inline constexpr const char* kApplicationTitle = "ORBAL";

// The version this build was made with (set once, in the build files).
std::optional<VersionNumbers> BuildVersion();

ProductVersion GetProductVersion();
ProductVersion GetProductVersion(const std::optional<VersionNumbers>& numbers);

}  // namespace orbal
