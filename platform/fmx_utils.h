#pragma once
// FmxUtils: small services of the platform that the conversion, the report
// and the about box use: deleting a work file whatever its state, copying a
// file, and the product version. Documents are handed to the desktop and
// the print command is run by the window (app::Dialogs, report_steps),
// which must know whether a document found an application and must keep
// serving while a command runs.
#include <functional>
#include <optional>
#include <string>

namespace orbal {

// Makes the file deletable if it is not (no write permission, immutable or
// append-only flag when the process may clear them) and deletes it. A
// symbolic link is removed, never its target. Every failure is ignored: the
// callers only want the file gone if it can be.
void ForceDeleteFile(const std::string& path);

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
