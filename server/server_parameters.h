#pragma once
// What the server reads from the parameter file at each activation: its
// port and the addresses it serves. The parameters dialog writes the same
// keys back.
#include <string>
#include <string_view>
#include <vector>

#include "platform/profile_file.h"

namespace orbal {

inline constexpr int DefaultPort = 8007;

struct ServerSettings {
  int port = DefaultPort;
  // Dotted addresses as written in the file: the server compares them as
  // text, so 192.168.001.010 never matches 192.168.1.10.
  std::vector<std::string> authorisedAddresses;
};

// [Général] Port (DefaultPort when absent or not an integer) and the
// address list of the parameter file beside the program, read now, in one
// reading of the file.
ServerSettings ReadServerSettings();
// The same; when the file is there but was not read (see IniFile), the
// defaults apply and readFailure says so ("Impossible de lire <path>",
// Windows-1252), else it is emptied.
ServerSettings ReadServerSettingsTelling(std::string& readFailure);

// What the parameters dialog edits, read now in one reading of the file.
struct EditableServerSettings {
  // [Général] Port as the file holds it, the text "8007" when absent.
  std::string storedPort;
  // The same as the server reads it (DefaultPort when not an integer).
  int port = DefaultPort;
  std::vector<std::string> authorisedAddresses;
};
EditableServerSettings ReadEditableServerSettings();

// The dialog's OK: the address list (the whole section replaced) and the
// port, portText when not empty, else DefaultPort. One replacement of the
// file: a refused write leaves it as it was, with every other section and
// key, and sets *error to "Impossible d'écrire dans <path>" (Windows-1252).
[[nodiscard]] bool SaveServerSettings(std::string_view portText, const std::vector<std::string>& addresses,
                                      std::string* error = nullptr);

// [IP Autorises]: IP1 .. IP<NombreIP>, in that order; empty values are
// skipped without renumbering, keys beyond NombreIP ignored.
std::vector<std::string> ReadAuthorisedAddresses(const IniFile& file);
// NombreIP and IP1 .. IPn in list order, replacing the whole section.
[[nodiscard]] bool WriteAuthorisedAddresses(IniFile& file, const std::vector<std::string>& addresses,
                                            std::string* error = nullptr);

}  // namespace orbal
