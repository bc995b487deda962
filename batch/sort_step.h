#pragma once
// The sort step: the sort component orders the VID-HOSP file by stay number
// into the sorted work file and drops repeated stay numbers, listing them in
// the report while the report is closed.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "conversion.h"
#include "sort_sol.h"
#include "work_file.h"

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
  // The sorted file's records as the sort left them in memory, when it
  // sorted in memory; the record loop then need not read the file back.
  std::shared_ptr<const sortsol::SortedRecords> records;
};

// Writes the sort block around the component's log. On entry the report is
// open at its end; on return it is open again for appending (or failed).
SortOutcome SortVidHosp(const std::string& vidHospPath, const std::string& sortedPath, const std::string& reportPath,
                        OutputFile& report, std::size_t memoryBudget = std::size_t{128} << 20,
                        const std::string& profile = SortProfile());

}  // namespace orbal::batch
