#include "platform/profile_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <unordered_set>
#include <utility>

#include "base/posix_file.h"
#include "base/windows1252.h"
#include "platform/program_directory.h"

// The file as the classic profile functions see it:
//   - a line whose first non-blank character is '[' opens a section named by
//     what stands before the next ']' (blanks around the name ignored);
//   - a line with '=' is a key: the key is what stands before the first '=',
//     the value what follows it, both with blanks and tabs trimmed (so a value
//     cannot begin or end with a blank);
//   - lines before the first section, lines starting with ';' and lines
//     without '=' are kept as they are but never read;
//   - names compare without regard to case, Windows-1252 accented letters
//     included; when a section or a key appears twice, the first one counts.
// Writes keep every other line byte for byte and write CR LF line ends.

namespace orbal {
namespace {

constexpr std::size_t kMaxValue = 2047;

unsigned char Fold(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
  // Windows-1252 lower-case letters: à..þ (not ÷), š, œ, ž, ÿ.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 32);
  if (c == 0x9A || c == 0x9C || c == 0x9E) return static_cast<unsigned char>(c - 16);
  if (c == 0xFF) return 0x9F;
  return c;
}

std::string Folded(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = static_cast<char>(Fold(static_cast<unsigned char>(c)));
  return folded;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Fold(static_cast<unsigned char>(a[i])) != Fold(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

std::optional<std::string_view> SectionOf(std::string_view line) {
  const std::string_view t = Trim(line);
  if (t.empty() || t.front() != '[') return std::nullopt;
  return Trim(t.substr(1, t.find(']') == std::string_view::npos ? std::string_view::npos : t.find(']') - 1));
}

struct KeyLine {
  std::string_view key;
  std::string_view value;
};

std::optional<KeyLine> KeyOf(std::string_view line) {
  const std::string_view t = Trim(line);
  if (t.empty() || t.front() == ';' || t.front() == '[') return std::nullopt;
  const auto eq = t.find('=');
  // "=value" names no key: it is never read, as no key without a name is
  // ever written.
  if (eq == std::string_view::npos || Trim(t.substr(0, eq)).empty()) return std::nullopt;
  return KeyLine{Trim(t.substr(0, eq)), Trim(t.substr(eq + 1))};
}

// Temporaries beside the parameter file are named <file>.tmp-<pid>-<n>.
constexpr const char* kTemporaryTag = "tmp";

bool Rewrite(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, text) == 0 && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  return ok;
}

// A name or value that would change the file's structure when written: a
// line break would start a new line, ']' would end a section name early, '='
// would move the split between key and value.
bool Writable(std::string_view section, std::string_view key, std::string_view value) {
  auto breaks = [](std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; };
  return !Trim(section).empty() && !Trim(key).empty() && !breaks(section) && !breaks(key) && !breaks(value) &&
         section.find(']') == std::string_view::npos && key.find('=') == std::string_view::npos &&
         Trim(key).front() != ';' && Trim(key).front() != '[';
}

bool Refuse(const std::string& path, std::string* error) {
  if (error) *error = std::string("Impossible d'écrire dans "_w1252) + path;
  return false;
}

std::optional<int> ParseInteger(std::string_view v) {
  const char* end = v.data() + v.size();
  if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
    std::uint32_t value = 0;
    const auto [ptr, ec] = std::from_chars(v.data() + 2, end, value, 16);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    // Eight hex digits are a 32-bit pattern: 0xFFFFFFFF reads as -1.
    return static_cast<int>(static_cast<std::int32_t>(value));
  }
  const bool plus = !v.empty() && v[0] == '+';
  if (plus) v.remove_prefix(1);
  if (v.empty() || v[0] == '+' || (plus && v[0] == '-')) return std::nullopt;
  int value = 0;
  const auto [ptr, ec] = std::from_chars(v.data(), end, value, 10);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

}  // namespace

// The parsed file: its lines without their line ends.
class IniFile::Profile {
 public:
  // A missing file reads as empty. So does one that is not read (not a
  // regular file, too large, a failed read), which is then refused().
  static Profile Load(const std::string& path) {
    Profile p;
    // O_NONBLOCK: a FIFO in the file's place must not hold the open until
    // a writer comes; it is then refused for what it is.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      p.refused_ = errno != ENOENT && errno != ENOTDIR;
      return p;
    }
    std::string text;
    p.refused_ = !ReadBounded(fd, text);
    ::close(fd);
    if (p.refused_) return p;
    // A line ends at CR LF, LF or a lone CR: a value never holds a line
    // break, which no write could put back.
    std::size_t start = 0;
    while (start < text.size()) {
      auto end = text.find_first_of("\r\n", start);
      if (end == std::string::npos) end = text.size();
      p.lines_.push_back(text.substr(start, end - start));
      start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return p;
  }

  // [begin, end) of the lines of the first section of that name, the header
  // included; nullopt when absent.
  std::optional<std::pair<std::size_t, std::size_t>> Section(std::string_view name) const {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      const auto s = SectionOf(lines_[i]);
      if (s && SameName(*s, name)) {
        std::size_t end = i + 1;
        while (end < lines_.size() && !SectionOf(lines_[end])) ++end;
        return std::make_pair(i, end);
      }
    }
    return std::nullopt;
  }

  std::optional<std::size_t> KeyLineIndex(std::string_view section, std::string_view key) const {
    const auto range = Section(section);
    if (!range) return std::nullopt;
    for (std::size_t i = range->first + 1; i < range->second; ++i) {
      const auto k = KeyOf(lines_[i]);
      if (k && SameName(k->key, key)) return i;
    }
    return std::nullopt;
  }

  std::optional<std::string> Value(std::string_view section, std::string_view key) const {
    const auto i = KeyLineIndex(section, key);
    if (!i) return std::nullopt;
    return std::string(KeyOf(lines_[*i])->value.substr(0, kMaxValue));
  }

  void Set(std::string_view section, std::string_view key, std::string_view value) {
    std::string line(key);
    line.append(1, '=').append(value);
    if (const auto i = KeyLineIndex(section, key)) {
      lines_[*i] = std::move(line);
      return;
    }
    const auto range = Section(section);
    if (!range) {
      std::string header(1, '[');
      header.append(section).push_back(']');
      lines_.push_back(std::move(header));
      lines_.push_back(std::move(line));
      return;
    }
    // After the section's last non-blank line, so that a blank line that
    // separates it from the next section stays where it is.
    std::size_t at = range->second;
    while (at > range->first + 1 && Trim(lines_[at - 1]).empty()) --at;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
  }

  // Every section of that name goes, so that no older copy resurfaces.
  void Erase(std::string_view section) {
    while (const auto range = Section(section))
      lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(range->first),
                   lines_.begin() + static_cast<std::ptrdiff_t>(range->second));
  }

  const std::vector<std::string>& lines() const { return lines_; }
  // The file is there but was not read: its keys read as defaults and
  // writes are refused, so that it is never replaced by a file that lacks
  // what it held.
  bool refused() const { return refused_; }

  // Replaces the file atomically: a temporary beside it, written, synced
  // and renamed over it. A crash or a full disk leaves the old file whole.
  bool Save(const std::string& path) const {
    if (refused_) return false;
    std::string target = path;
    struct stat st {};
    const bool exists = ::lstat(path.c_str(), &st) == 0;
    if (exists && S_ISLNK(st.st_mode)) {
      // Replace the file the link points to, not the link.
      char* resolved = ::realpath(path.c_str(), nullptr);
      if (!resolved) return false;
      target = resolved;
      std::free(resolved);
      if (::stat(target.c_str(), &st) != 0) return false;
    }
    // A read-only parameter file refuses writes, as it does on the platform
    // the format comes from; rename alone would ignore its permissions. A
    // file without any write permission is read-only for root as well.
    if (exists && (::access(target.c_str(), W_OK) != 0 || (st.st_mode & 0222) == 0)) return false;

    std::string text;
    for (const auto& l : lines_) text += l + "\r\n";

    for (const char* tag : {kTemporaryTag, kMovingTag}) RemoveFilesOfDeadProcesses(target, tag);
    // The new text is written to a file without a name where the system
    // allows it, which a process killed meanwhile leaves to the system.
    TempFile temp;
    if (!temp.Create(target, kTemporaryTag)) {
      // A folder the user may not create files in (a program installed
      // read-only) with a parameter file made writable for him: rewrite the
      // file in place, the one way left; it is no longer atomic.
      if (exists && (errno == EACCES || errno == EPERM)) return Rewrite(target, text);
      return false;
    }
    if (exists) {
      // The file's group too: an installed parameter file belongs to the
      // group whose members write it, and an edit by root must not take it
      // from them. A group the writer may not give leaves the writer's, and
      // the write goes on.
      if (st.st_gid != ::getegid()) static_cast<void>(::fchown(temp.fd(), static_cast<uid_t>(-1), st.st_gid) == 0);
      ::fchmod(temp.fd(), st.st_mode & 07777);
    }
    if (WriteAll(temp.fd(), text) != 0 || ::fsync(temp.fd()) != 0 || !temp.MoveTo(target)) return false;
    SyncFolderOf(target);
    return true;
  }

 private:
  // The whole of a regular file of at most kMaxParameterFileSize bytes.
  // Up to one byte more is read, so that a file that grew since fstat is
  // seen too; an endless file costs no more than the bound.
  static bool ReadBounded(int fd, std::string& text) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kMaxParameterFileSize)
      return false;
    text.reserve(static_cast<std::size_t>(st.st_size) + 1);
    char block[65536];
    while (text.size() <= kMaxParameterFileSize) {
      const ssize_t n = ::read(fd, block, std::min(sizeof block, kMaxParameterFileSize + 1 - text.size()));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) return true;
      text.append(block, static_cast<std::size_t>(n));
    }
    return false;
  }

  std::vector<std::string> lines_;
  bool refused_ = false;
};

std::string ParameterFilePath() { return ProgramDirectory() + "orbal.par"; }

IniFile::IniFile(std::string path) : path_(std::move(path)) {}

IniFile::~IniFile() = default;

const IniFile::Profile& IniFile::Loaded() const {
  if (!loaded_) loaded_ = std::make_unique<Profile>(Profile::Load(path_));
  return *loaded_;
}

bool IniFile::Saved(Profile&& profile) {
  if (!profile.Save(path_)) return false;
  loaded_ = std::make_unique<Profile>(std::move(profile));
  return true;
}

std::string IniFile::ReadFailure() const {
  return Loaded().refused() ? std::string("Impossible de lire "_w1252) + path_ : std::string();
}

std::string IniFile::ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const {
  auto value = Loaded().Value(Trim(section), Trim(key));
  return value ? *value : std::string(defaultValue);
}

int IniFile::ReadInteger(std::string_view section, std::string_view key, int defaultValue) const {
  const auto value = Loaded().Value(Trim(section), Trim(key));
  if (!value) return defaultValue;
  return ParseInteger(*value).value_or(defaultValue);
}

bool IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value, std::string* error) {
  return Write(Changes().Set(section, key, value), error);
}

bool IniFile::WriteInteger(std::string_view section, std::string_view key, int value, std::string* error) {
  return WriteString(section, key, std::to_string(value), error);
}

bool IniFile::EraseSection(std::string_view section, std::string* error) {
  Profile p = Profile::Load(path_);
  if (p.refused()) return Refuse(path_, error);
  if (!p.Section(Trim(section))) return true;  // nothing to remove, nothing to write
  p.Erase(Trim(section));
  return Saved(std::move(p)) || Refuse(path_, error);
}

std::vector<IniFile::Entry> IniFile::ReadSection(std::string_view section) const {
  const Profile& p = Loaded();
  std::vector<Entry> entries;
  const auto range = p.Section(Trim(section));
  if (!range) return entries;
  // Keys seen so far, folded: a hand-made list of a hundred thousand
  // addresses is read in one pass.
  std::unordered_set<std::string> seen;
  for (std::size_t i = range->first + 1; i < range->second; ++i) {
    const auto k = KeyOf(p.lines()[i]);
    if (k && seen.insert(Folded(k->key)).second)
      entries.push_back({std::string(k->key), std::string(k->value.substr(0, kMaxValue))});
  }
  return entries;
}

bool IniFile::ReplaceSection(std::string_view section, const std::vector<Entry>& entries, std::string* error) {
  // Erase and rewrite go to the file in one replacement, so that no reader
  // ever sees the section half written.
  return Write(Changes().ReplaceSection(section, entries), error);
}

IniFile::Changes& IniFile::Changes::Set(std::string_view section, std::string_view key, std::string_view value) {
  changes_.push_back({std::string(section), {{std::string(key), std::string(value)}}, false});
  return *this;
}

IniFile::Changes& IniFile::Changes::ReplaceSection(std::string_view section, std::vector<Entry> entries) {
  changes_.push_back({std::string(section), std::move(entries), true});
  return *this;
}

bool IniFile::Write(const Changes& changes, std::string* error) {
  for (const auto& c : changes.changes_) {
    // A section emptied whole still needs a name that can be written.
    if (c.wholeSection && !Writable(c.section, "key", "")) return Refuse(path_, error);
    for (const auto& e : c.entries)
      if (!Writable(c.section, e.key, e.value)) return Refuse(path_, error);
  }
  Profile p = Profile::Load(path_);
  for (const auto& c : changes.changes_) {
    if (c.wholeSection) p.Erase(Trim(c.section));
    for (const auto& e : c.entries) p.Set(Trim(c.section), Trim(e.key), e.value);
  }
  return Saved(std::move(p)) || Refuse(path_, error);
}

}  // namespace orbal
