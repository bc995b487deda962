#include "app/key_library.h"

#include "engine/library_turn.h"
#include "lib/include/brume1.h"
#include "platform/non_dumpable.h"

namespace orbal::app {

namespace {

std::int32_t Call(const char* op) {
  const LibraryTurn turn;
  std::int32_t result = 0;
  // Every argument but the result points to a text; "0" fills the places
  // that operations "0" and "2" do not read.
  char unused[18] = "0";
  ANODRUV_1(op, &result, "0", "0", "0", unused);
  return result;
}

}  // namespace

KeyLibrary Brume1KeyLibrary() {
  return {[] {
            MakeProcessNonDumpable();
            return Call("0");
          },
          [] { Call("2"); }};
}

}  // namespace orbal::app
