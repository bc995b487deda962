#include "engine/library_turn.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace orbal {

namespace {

std::mutex gLibrary;
// Threads blocked in Acquire(); a holder that sees it non-zero gives way.
std::atomic<int> gWaiting{0};
thread_local bool tHeld = false;

void Acquire() {
  // Uncontended, the common case of the server: no count to keep.
  if (gLibrary.try_lock()) {
    tHeld = true;
    return;
  }
  gWaiting.fetch_add(1, std::memory_order_relaxed);
  gLibrary.lock();
  gWaiting.fetch_sub(1, std::memory_order_relaxed);
  tHeld = true;
}

void Release() {
  tHeld = false;
  gLibrary.unlock();
}

}  // namespace

LibraryTurn::LibraryTurn() { Acquire(); }
LibraryTurn::~LibraryTurn() { Release(); }

bool LibraryTurn::OthersWait() { return gWaiting.load(std::memory_order_relaxed) != 0; }

void LibraryTurn::HandOver() {
  // A plain unlock and lock would let this thread take the mutex back before
  // the woken waiter is even scheduled; waiting until the count drops makes
  // the hand-over certain.
  Release();
  while (gWaiting.load(std::memory_order_relaxed) != 0) std::this_thread::yield();
  Acquire();
}

bool HoldsLibraryTurn() { return tHeld; }

}  // namespace orbal
