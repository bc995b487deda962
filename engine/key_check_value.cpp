#include "engine/key_check_value.h"

#include "engine/anonym.h"
#include "engine/result_layout.h"

namespace orbal {

std::string KeyCheckValue() {
  // An identity-only request, its stay number left blank: the number comes
  // out of the same road as every record's, date reordering included.
  std::string request(kCheckIdentity);
  request.resize(kIdentityLength, ' ');
  const ResultLine line = ProcessRequest(request);
  std::string number(line.withoutNul().substr(result::kLinkageNumberAt, kLinkageNumberWidth));
  // A library without a key writes nothing, which leaves the engine's '?'
  // filler in place; the linkage alphabet has no '?'.
  if (number.find('?') != std::string::npos) return {};
  return number;
}

}  // namespace orbal
