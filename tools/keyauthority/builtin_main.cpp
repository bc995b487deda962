// orbal-keys-builtin AUTHORITY_DIR|EXPORT OUTPUT_CPP
// Run by the library's build to compile an authority's built-in material. It
// links neither OpenSSL nor the library, so the library can build it first.
#include <cstdio>
#include <exception>
#include <string_view>

#include "tools/keyauthority/builtin_source.h"

int main(int argc, char** argv) {
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::puts(
        "usage: orbal-keys-builtin AUTHORITY_DIR|EXPORT OUTPUT_CPP\n"
        "Writes the C++ definition of the library's built-in key material from\n"
        "AUTHORITY_DIR/authority.json, or from EXPORT, the file that\n"
        "'orbal-keys builtin AUTHORITY_DIR EXPORT' wrote.");
    return 0;
  }
  if (argc != 3) {
    std::fputs("usage: orbal-keys-builtin AUTHORITY_DIR|EXPORT OUTPUT_CPP\n", stderr);
    return 2;
  }
  try {
    orbal::keys::writeBuiltinSourceFile(argv[1], argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orbal-keys-builtin: %s\n", e.what());
    return 1;
  }
  return 0;
}
