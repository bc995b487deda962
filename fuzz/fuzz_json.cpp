// Any byte string as the key authority's manifest, which holds its secrets
// and is edited by hand. The reader either refuses it with its message or
// gives a value that the writer writes and the reader reads back the same:
// written twice, the texts agree, and the values hold the same tree.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "tools/keyauthority/json.h"

namespace {

using orbal::keys::JsonValue;

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

bool Same(const JsonValue& a, const JsonValue& b) {
  if (a.kind() != b.kind() || !(a.text() == b.text()) || a.items().size() != b.items().size() ||
      a.members().size() != b.members().size())
    return false;
  for (std::size_t i = 0; i < a.items().size(); ++i)
    if (!Same(a.items()[i], b.items()[i])) return false;
  for (std::size_t i = 0; i < a.members().size(); ++i)
    if (a.members()[i].first != b.members()[i].first || !Same(a.members()[i].second, b.members()[i].second))
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  JsonValue value;
  try {
    value = orbal::keys::parseJson({reinterpret_cast<const char*>(data), size});
  } catch (const std::runtime_error& refused) {
    Require(std::string_view(refused.what()).size() > 0);
    return 0;
  }
  const orbal::keys::Secret written = orbal::keys::writeJson(value);
  JsonValue back;
  try {
    back = orbal::keys::parseJson(written.view());
  } catch (const std::runtime_error&) {
    Require(false);  // the writer's own text must read
  }
  Require(Same(value, back));
  Require(orbal::keys::writeJson(back) == written.view());
  return 0;
}
