#pragma once
// The sort step: the sort component orders the VID-HOSP file by stay number
// into the sorted work file and drops repeated stay numbers, listing them in
// the report while the report is closed.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "batch/conversion.h"
#include "batch/work_file.h"
#include "components/sortsol/sort_sol.h"

namespace orbal::batch {

// 1-based position and width of the stay number in a VID-HOSP record.
inline constexpr std::size_t kStayNumberPosition = 23;
inline constexpr std::size_t kStayNumberWidth = 20;

// The four CR LF-ended lines the sort component is driven with.
std::string SortProfile();

struct SortOutcome {
  bool succeeded = false;
  std::int64_t processed = 0;  // P: records read from the input
  std::int64_t filtered = 0;   // F: records dropped as repeated stay numbers
  std::string failure;         // the report's fatal line when the sort failed (Windows-1252)
  // A Ctrl-Z ended the input with more than line ends after it: the rest
  // was neither sorted nor converted (the report says so).
  bool stoppedAtCtrlZ = false;
};

// Writes the sort block around the component's log. The input ends at its
// first Ctrl-Z, as a text file of the platform the format comes from does. On entry the report is
// open at its end; on return it is open again for appending (or failed).
// onSorted, when given, receives the sorted file's records while the sort
// writes them, if it sorted in memory (sortsol::TSortSol::OnSorted): what it
// does with them counts only if the sort then succeeds. onStage, when given,
// is told the sort's stages (sortsol::TSortSol::OnStage).
SortOutcome SortVidHosp(const std::string& vidHospPath, const std::string& sortedPath, const std::string& reportPath,
                        OutputFile& report, std::size_t memoryBudget = std::size_t{128} << 20,
                        const std::string& profile = SortProfile(),
                        std::function<void(sortsol::SortedStream&)> onSorted = {},
                        std::function<void(const char* stage)> onStage = {});

}  // namespace orbal::batch
