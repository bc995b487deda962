#pragma once
// What the server reads from the parameter file at each activation: its
// port and the addresses it serves. The parameters dialog writes the same
// keys back.
#include <string>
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

// [IP Autorises]: IP1 .. IP<NombreIP>, in that order; empty values are
// skipped without renumbering, keys beyond NombreIP ignored.
std::vector<std::string> ReadAuthorisedAddresses(const IniFile& file);
// NombreIP and IP1 .. IPn in list order, replacing the whole section.
[[nodiscard]] bool WriteAuthorisedAddresses(IniFile& file, const std::vector<std::string>& addresses,
                                            std::string* error = nullptr);

}  // namespace orbal
