#pragma once
// One conversion at a time in a program folder. The work files have fixed
// names, so two runs at once (two people of the group on one machine, or the
// desktop and a script) would delete each other's files and take their
// names, leaving an ANO-HOSP file beside another input's report.
#include <string>

namespace orbal::batch {

// An exclusive flock on the work folder itself. The system drops it when the
// process ends, however it ends, so a killed run never leaves the folder
// locked, and no lock file is ever left behind. Taking it never waits.
class WorkFolderLock {
 public:
  explicit WorkFolderLock(const std::string& folder);
  ~WorkFolderLock();
  WorkFolderLock(const WorkFolderLock&) = delete;
  WorkFolderLock& operator=(const WorkFolderLock&) = delete;

  // False when another conversion holds the folder (or it cannot be opened,
  // in which case the run fails on its first file anyway).
  bool Held() const { return fd_ >= 0; }
  bool HeldByAnother() const { return heldByAnother_; }

 private:
  int fd_ = -1;
  bool heldByAnother_ = false;
};

}  // namespace orbal::batch
