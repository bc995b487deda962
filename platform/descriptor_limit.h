#pragma once
// The number of descriptors the process may hold. The system starts a
// process at a soft limit of 1,024 whatever it would allow, and each client
// of the server holds one: the server asks for all it may have.

namespace orbal {

// Raises the soft RLIMIT_NOFILE to the hard limit; false when the system
// refused (the limit then stays as it was).
bool RaiseDescriptorLimit();

}  // namespace orbal
