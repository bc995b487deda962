#pragma once
// What the person reads when the sort fails: the sort component speaks
// English in its error message ("cannot open input file \"...\": Permission
// denied"); the report and the error box say it in French, with the file
// and the reason the system gave.
#include <cstdint>
#include <string>
#include <string_view>

namespace orbal::batch {

// The reason part of the report's sort failure line (Windows-1252), from
// the component's error code and message.
std::string SortFailureReason(std::int32_t error, std::string_view message);

}  // namespace orbal::batch
