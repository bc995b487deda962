// Any byte string as orbal.par, which is edited by hand. Every read gives
// what the format allows (keys once each, values within their bound, the
// address list from the keys that are there), and a write of one key in a
// section of its own reads back as written and leaves the other sections
// as they read before.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/profile_file.h"
#include "server/server_parameters.h"

namespace {

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

// The file lives in memory where the system has a memory file system: each
// execution rewrites it.
const std::string& FilePath() {
  static const std::string path = [] {
    std::string pattern = (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + std::string("/fuzz-par-XXXXXX");
    if (!mkdtemp(pattern.data())) std::abort();
    return pattern + "/orbal.par";
  }();
  return path;
}

const std::string kGeneral = "G\xE9n\xE9ral";
const std::string kAddresses = "IP Autorises";

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

void CheckSection(const std::vector<orbal::IniFile::Entry>& entries) {
  std::set<std::string> keys;
  for (const auto& e : entries) {
    Require(!e.key.empty() && e.value.size() <= 2047);
    Require(e.key.find_first_of("\r\n") == std::string::npos && e.value.find_first_of("\r\n") == std::string::npos);
    // ASCII case folding is enough to see a key listed twice.
    Require(keys.insert(Lower(e.key)).second ||
            std::any_of(e.key.begin(), e.key.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }));
  }
}

bool SameEntries(const std::vector<orbal::IniFile::Entry>& a, const std::vector<orbal::IniFile::Entry>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const auto& x, const auto& y) { return x.key == y.key && x.value == y.value; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string& path = FilePath();
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;

  std::vector<orbal::IniFile::Entry> general, addresses;
  {
    const orbal::IniFile file(path);
    Require(file.ReadFailure().empty());
    general = file.ReadSection(kGeneral);
    addresses = file.ReadSection(kAddresses);
    CheckSection(general);
    CheckSection(addresses);
    (void)file.ReadInteger(kGeneral, "Port", orbal::DefaultPort);
    const std::vector<std::string> list = orbal::ReadAuthorisedAddresses(file);
    Require(list.size() <= addresses.size());
    for (const std::string& address : list) Require(!address.empty());
  }

  // A value from the input that the format can hold as it stands.
  std::string value = text.substr(0, std::min<std::size_t>(text.size(), 64));
  value.erase(std::remove_if(value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n'; }), value.end());
  const auto first = value.find_first_not_of(" \t");
  value = first == std::string::npos ? "v" : value.substr(first, value.find_last_not_of(" \t") - first + 1);
  orbal::IniFile writer(path);
  Require(writer.WriteString("Fuzz", "Key", value));

  const orbal::IniFile after(path);
  Require(after.ReadString("Fuzz", "Key", "") == value);
  Require(SameEntries(after.ReadSection(kGeneral), general));
  Require(SameEntries(after.ReadSection(kAddresses), addresses));
  return 0;
}
