/*
 * Reads and writes the server's port and authorised-address list in the parameter file beside the
 * program. Each reader opens the file once and takes both the port and the address section from
 * that one reading. The address section is read in one pass and ordered by key number. Writers
 * rebuild the whole address section from the list, as NombreIP and then IP1..IPn.
 */
#include "server/server_parameters.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <utility>

#include "base/windows1252.h"

namespace orbal {

namespace {

constexpr std::string_view kSectionGeneral = "Général"_w1252;
constexpr std::string_view kKeyPort = "Port";
constexpr std::string_view kAddressSection = "IP Autorises";
constexpr std::string_view kKeyCount = "NombreIP";

// The n of a key "IP<n>" written without leading zeros, as the list is
// written; 0 for any other key.
int AddressNumber(std::string_view key) {
  // The 'IP' prefix matches in either case, and a 0 right after it is refused: 'IP3' gives 3,
  // 'ip3' gives 3, 'IP03' gives 0.
  if (key.size() < 3 || (key[0] != 'I' && key[0] != 'i') || (key[1] != 'P' && key[1] != 'p') || key[2] == '0') return 0;
  int n = 0;
  const auto digits = key.substr(2);
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // The whole rest must parse. 'IP3a' stops early and gives 0, and a number beyond int range gives
  // 0 through the error code. 'IP-1' parses as -1, which the caller's n >= 1 test drops.
  return ec == std::errc() && end == digits.data() + digits.size() ? n : 0;
}

// NombreIP, then IP1 .. IPn in list order.
std::vector<IniFile::Entry> AddressEntries(const std::vector<std::string>& addresses) {
  std::vector<IniFile::Entry> entries;
  entries.reserve(addresses.size() + 1);
  entries.push_back({std::string(kKeyCount), std::to_string(addresses.size())});
  for (std::size_t i = 0; i < addresses.size(); ++i) entries.push_back({"IP" + std::to_string(i + 1), addresses[i]});
  return entries;
}

}  // namespace

ServerSettings ReadServerSettings() {
  std::string ignored;
  return ReadServerSettingsTelling(ignored);
}

ServerSettings ReadServerSettingsTelling(std::string& readFailure) {
  const IniFile file(ParameterFilePath());
  readFailure = file.ReadFailure();
  return {file.ReadInteger(kSectionGeneral, kKeyPort, DefaultPort), ReadAuthorisedAddresses(file)};
}

EditableServerSettings ReadEditableServerSettings() {
  const IniFile file(ParameterFilePath());
  return {file.ReadString(kSectionGeneral, kKeyPort, std::to_string(DefaultPort)),
          file.ReadInteger(kSectionGeneral, kKeyPort, DefaultPort), ReadAuthorisedAddresses(file)};
}

bool SaveServerSettings(std::string_view portText, const std::vector<std::string>& addresses, std::string* error) {
  IniFile file(ParameterFilePath());
  // The address section and the port go into one Write, so the file is replaced only once.
  return file.Write(
      IniFile::Changes()
          .ReplaceSection(kAddressSection, AddressEntries(addresses))
          .Set(kSectionGeneral, kKeyPort, portText.empty() ? std::to_string(DefaultPort) : std::string(portText)),
      error);
}

std::vector<std::string> ReadAuthorisedAddresses(const IniFile& file) {
  // One pass over the section rather than one read per key: a hand-edited
  // NombreIP of a billion costs nothing.
  const int count = file.ReadInteger(kAddressSection, kKeyCount, 0);
  std::vector<std::pair<int, std::string>> found;
  for (IniFile::Entry& entry : file.ReadSection(kAddressSection)) {
    const int n = AddressNumber(entry.key);
    // With NombreIP=2, IP1=a, IP2 empty and IP3=c, only a is kept: IP2 is empty and IP3 is beyond
    // the count.
    if (n >= 1 && n <= count && !entry.value.empty()) found.emplace_back(n, std::move(entry.value));
  }
  // Sorting by number gives key order rather than the order the lines have in the file.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> addresses;
  addresses.reserve(found.size());
  for (auto& f : found) addresses.push_back(std::move(f.second));
  return addresses;
}

bool WriteAuthorisedAddresses(IniFile& file, const std::vector<std::string>& addresses, std::string* error) {
  return file.ReplaceSection(kAddressSection, AddressEntries(addresses), error);
}

}  // namespace orbal
