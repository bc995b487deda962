#pragma once
// brume1 keeps its key and its work memory in static storage, so its calls
// must not overlap. The server answers on the event-loop thread while a
// local conversion runs on a worker thread: both reach the library through
// ProcessRequest, which takes the library for one request unless the calling
// thread already holds a LibraryTurn.
//
// A long run holds one turn for all its records instead of paying a lock per
// record, and calls GiveWay() between records: a single relaxed load when
// nobody waits, a hand-over when a request of the server does, so that a
// request never waits longer than one record of the run.
namespace orbal {

class LibraryTurn {
 public:
  LibraryTurn();
  ~LibraryTurn();
  LibraryTurn(const LibraryTurn&) = delete;
  LibraryTurn& operator=(const LibraryTurn&) = delete;

  // Lets every thread that waits for the library have it first.
  void GiveWay() {
    if (OthersWait()) HandOver();
  }

 private:
  static bool OthersWait();
  void HandOver();
};

// True while the calling thread holds a LibraryTurn.
bool HoldsLibraryTurn();

}  // namespace orbal
