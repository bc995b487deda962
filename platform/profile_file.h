#pragma once
// The parameter file: a classic profile (INI) file of Windows-1252 text.
// Sections and keys compare without regard to case; every call opens,
// reads or rewrites, and closes the file; nothing is cached, so a change made
// by hand while the program runs is seen by the next read.
#include <string>
#include <string_view>
#include <vector>

namespace orbal {

// ProgramDirectory() + "orbal.par": the desktop program is `orbal`, and
// orbal-cli beside it shares its parameter file.
std::string ParameterFilePath();

class IniFile {
 public:
  explicit IniFile(std::string path);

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

 private:
  std::string path_;
};

}  // namespace orbal
