#pragma once
// Reverse look-ups of peer addresses for the connection log, on a few
// threads of our own that nothing ever waits for. A name server that does
// not answer holds those threads, never a stop, a shut-down or the end of
// the process: the toolkit's look-up pool, which this replaces, is waited
// for when the application object goes, and held a stopping server (and
// its key) for as long as the name server stayed silent.
#include <QObject>

#include <functional>
#include <string>

namespace orbal {

// Looks up the name of a dotted IPv4 address and later calls `done` on
// `context`'s thread with it, in Windows-1252; empty when the address has
// no name or when too many look-ups are waiting already (a dead name server
// under a burst of connections). Never calls `done` once `context` is
// destroyed.
void LookUpHostName(const std::string& address, QObject* context, std::function<void(std::string host)> done);

// The system's answer for one address (getnameinfo), waited for on the
// calling thread.
using ResolveHostName = std::function<std::string(const std::string& address)>;
std::string ResolveWithTheSystem(const std::string& address);

// Where the look-up threads get their answers; tests give a resolver that
// never answers. Set before the first look-up.
void SetHostNameResolverForTesting(ResolveHostName resolve);

}  // namespace orbal
