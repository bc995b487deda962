#pragma once
// The parameter file: a classic profile (INI) file of Windows-1252 text.
// Sections and keys compare without regard to case.
//
// An IniFile is one access: it reads the file once, at its first read, and
// answers every read of that access from what it read; each write opens,
// rewrites and closes the file. Nothing outlives the object, so a change
// made by hand while the program runs is seen by the next access.
//
// The file is edited by hand and read as hostile input: only a regular file
// (or a link to one) of at most kMaxParameterFileSize bytes is read. Anything
// else (a FIFO, a device, a folder, a larger file) reads as an empty file,
// so that every key takes its default, and refuses every write; opening it
// never waits.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orbal {

// ProgramDirectory() + "orbal.par": the desktop program is `orbal`, and
// orbal-cli beside it shares its parameter file.
std::string ParameterFilePath();

// A parameter file holds a few hundred bytes; a hand-made list of a hundred
// thousand addresses (about 2.4 MB) still fits. Reading this much costs a
// few milliseconds; an endless file costs no more.
inline constexpr std::size_t kMaxParameterFileSize = std::size_t{4} << 20;

class IniFile {
 public:
  explicit IniFile(std::string path);
  ~IniFile();
  IniFile(const IniFile&) = delete;
  IniFile& operator=(const IniFile&) = delete;

  const std::string& FileName() const { return path_; }

  // Values longer than 2047 bytes are cut to their first 2047.
  std::string ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
  // Decimal, or hexadecimal after "0x"/"0X"; anything else gives the default.
  int ReadInteger(std::string_view section, std::string_view key, int defaultValue) const;

  // A refused write returns false and sets *error (when given) to the
  // Windows-1252 text "Impossible d'écrire dans <path>". The file is
  // replaced atomically: a crash never leaves it truncated.
  [[nodiscard]] bool WriteString(std::string_view section, std::string_view key, std::string_view value,
                                 std::string* error = nullptr);
  [[nodiscard]] bool WriteInteger(std::string_view section, std::string_view key, int value,
                                  std::string* error = nullptr);
  [[nodiscard]] bool EraseSection(std::string_view section, std::string* error = nullptr);

  struct Entry {
    std::string key;
    std::string value;
  };
  // The keys of the first section of that name, in file order; a key
  // written twice counts once, at its first place. Values are cut as
  // ReadString cuts them.
  std::vector<Entry> ReadSection(std::string_view section) const;
  // Erases every section of that name and writes it anew with these
  // entries, in one replacement of the file.
  [[nodiscard]] bool ReplaceSection(std::string_view section, const std::vector<Entry>& entries,
                                    std::string* error = nullptr);

  // Changes that belong together: Write applies them in their order to the
  // file as it is then, and replaces the file once, so that a refusal
  // leaves it as it was, byte for byte, rather than half changed.
  class Changes {
   public:
    // As WriteString.
    Changes& Set(std::string_view section, std::string_view key, std::string_view value);
    // As ReplaceSection.
    Changes& ReplaceSection(std::string_view section, std::vector<Entry> entries);

   private:
    friend class IniFile;
    struct Change {
      std::string section;
      std::vector<Entry> entries;
      bool wholeSection = false;
    };
    std::vector<Change> changes_;
  };
  [[nodiscard]] bool Write(const Changes& changes, std::string* error = nullptr);

  // "Impossible de lire <path>" (Windows-1252) when the file is there but
  // was not read (see above) and its keys took their defaults; empty when
  // it was read or is absent. Reads the file if this access has not yet.
  std::string ReadFailure() const;

 private:
  class Profile;
  const Profile& Loaded() const;
  // Saves the profile over the file; once saved, it is what this access
  // reads.
  bool Saved(Profile&& profile);

  std::string path_;
  mutable std::unique_ptr<Profile> loaded_;
};

}  // namespace orbal
