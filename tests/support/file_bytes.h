#pragma once
// Test helper shared by the suites that check files byte for byte (records,
// reports and the parameter file are Windows-1252 with CR LF, never text to
// be translated on the way).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace orbal::testing {

// The whole file, or "" when it cannot be read.
inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the file's contents with `bytes`; a write that fails fails the
// test, which would otherwise go on against the file's old contents.
inline void WriteBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out.good()) ADD_FAILURE() << "cannot write " << path;
}

}  // namespace orbal::testing
