#pragma once
// Small helpers shared by the brume1 tests: the authority's files, scratch
// files, and linkage numbers computed apart from the library's derive.
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace brume::testing {

inline std::string ImagePath(int share) {
  return std::string(BRUME1_AUTHORITY_DIR) + "/share" + std::to_string(share) + ".image";
}

inline std::string FixturePath(const char* name) { return std::string(BRUME1_FIXTURE_DIR) + "/" + name; }

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The key as authority.json records it, in derive's byte order.
inline std::array<std::uint8_t, 16> ExpectedLinkKey() {
  const std::string hex = BRUME1_EXPECTED_LINK_KEY;
  std::array<std::uint8_t, 16> key{};
  for (std::size_t i = 0; i < 16 && 2 * i + 1 < hex.size(); ++i) {
    key[i] = static_cast<std::uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
  }
  return key;
}

// A folder of its own for each test, removed with its files at the end.
class ScratchDir {
 public:
  ScratchDir() {
    char pattern[] = "/tmp/brume1-test-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~ScratchDir() {
    std::string command = "rm -rf '" + path_ + "'";
    (void)!system(command.c_str());
  }
  std::string Write(const std::string& name, const std::string& content) const {
    const std::string file = path_ + "/" + name;
    std::ofstream(file, std::ios::binary) << content;
    return file;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace brume::testing

#include "lib/src/sha1.h"

namespace brume::testing {

// The linkage number computed apart from the library's derive: SHA-1 of the
// 38 bytes (SHA-1 itself is checked against the standard's vectors), the
// first 80 bits cut into 16 five-bit indices, then "C".
inline std::string ExpectedNumber(const std::string& nir, const std::string& birth, const std::string& sex) {
  const auto key = ExpectedLinkKey();
  std::string message = nir + birth + sex + std::string(key.begin(), key.end());
  std::uint8_t digest[20];
  Sha1(message.data(), message.size(), digest);
  unsigned __int128 bits = 0;
  for (int i = 0; i < 10; ++i) bits = (bits << 8) | digest[i];
  const char* alphabet = "0123456789ABCDEFGHJKMNPQRSTUWXYZ";
  std::string number;
  for (int i = 15; i >= 0; --i) number += alphabet[static_cast<int>(bits >> (5 * i)) & 31];
  return number + "C";
}

}  // namespace brume::testing
