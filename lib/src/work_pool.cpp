/*
 * Stack allocator over gSecure.pool: PoolTake moves poolTop up, and PoolGive moves it down and
 * zeroes the freed words.
 */
#include "lib/src/work_pool.h"

namespace brume {

std::uint16_t* PoolTake(std::size_t k) {
  // Written as a subtraction so that a huge k cannot wrap the sum past the end.
  if (k > kWorkPoolWords - gSecure.poolTop) return nullptr;
  std::uint16_t* words = gSecure.pool + gSecure.poolTop;
  gSecure.poolTop += k;
  return words;
}

void PoolGive(std::size_t k) {
  gSecure.poolTop -= k;
  Wipe(gSecure.pool + gSecure.poolTop, k * sizeof(std::uint16_t));
}

std::size_t PoolTop() { return gSecure.poolTop; }

const std::uint16_t* PoolWords() { return gSecure.pool; }

}  // namespace brume
