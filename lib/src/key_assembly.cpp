#include "lib/src/key_assembly.h"

#include "lib/src/builtin_material.h"
#include "lib/src/gf127.h"
#include "lib/src/secure_state.h"

namespace brume {

bool AssembleKey(std::int16_t shareNumber, const std::uint32_t shareValue[4], std::uint32_t key[4]) {
  // Smaller share number first; on a tie the built-in share stays first.
  std::int16_t firstNumber = 1;
  std::int16_t secondNumber = shareNumber;
  const std::uint32_t* firstValue = BuiltinMaterialInUse().share1;
  const std::uint32_t* secondValue = shareValue;
  if (shareNumber < 1) {
    firstNumber = shareNumber;
    secondNumber = 1;
    firstValue = shareValue;
    secondValue = BuiltinMaterialInUse().share1;
  }

  // Pairs of 1..5 in lexicographic order; the walk gives up at the first
  // pair not involving share 1, so only rows 0 to 3 are reachable.
  int row = -1;
  int j = 0;
  for (int a = 1; a <= 5 && row < 0; ++a) {
    if (a != 1) return false;
    for (int b = a + 1; b <= 5; ++b, ++j) {
      if (a == firstNumber && b == secondNumber) {
        row = j;
        break;
      }
    }
  }
  if (row < 0) return false;

  std::uint32_t firstTerm[4];
  std::uint32_t secondTerm[4];
  GfMultiply(firstValue, BuiltinMaterialInUse().coefficients[row][0], firstTerm);
  GfMultiply(secondValue, BuiltinMaterialInUse().coefficients[row][1], secondTerm);
  GfAdd(firstTerm, secondTerm, key);
  Wipe(firstTerm, sizeof firstTerm);
  Wipe(secondTerm, sizeof secondTerm);
  return true;
}

}  // namespace brume
