#include "engine/key_operations.h"

#include "engine/library_turn.h"
#include "lib/include/brume1.h"

namespace orbal {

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

std::int32_t LoadKey() { return Call("0"); }

void WipeKey() { Call("2"); }

const char* LoadFailureMessage(std::int32_t result) {
  switch (result) {
    case 0:
      return nullptr;
    case 1:
      return "ERREUR FATALE : problème d'allocation mémoire";
    case 2:
      return "ERREUR FATALE : l'image contenue sur la diquette est non conforme ou altérée";
    case 3:
      return "ERREUR FATALE : l'image est absente";
    default:
      return "ERREUR FATALE : l'image n'a pas pu être chargée";
  }
}

}  // namespace orbal
