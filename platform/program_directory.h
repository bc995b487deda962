#pragma once
// The program directory: the folder of the running executable, with its
// trailing '/'. The parameter file and tmp/ are found there, never in the
// current folder.
#include <string>

namespace orbal {

std::string ProgramDirectory();

// Tests point the program directory at a folder of their own so that runs
// in parallel do not share orbal.par or tmp/. An empty path restores the
// executable's folder.
void SetProgramDirectoryForTesting(const std::string& directory);

}  // namespace orbal
