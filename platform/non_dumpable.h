#pragma once
// Keeps the key out of reach of other processes of the same user: once
// called, the process leaves no core dump, and neither a debugger nor a
// reader of /proc/PID/mem of that user may attach, unless it holds the
// system's tracing privilege. Every program calls it before the key is
// loaded, and it lasts until the process ends (an exec of a set-user-ID
// program aside, which the programs never do).
namespace orbal {

void MakeProcessNonDumpable();

}  // namespace orbal
