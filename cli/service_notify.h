#pragma once
// Tells the service manager that started orbal-cli serve how it stands
// ("READY=1" once the socket listens, "STOPPING=1" when it stops), so that
// starting the service waits for the listening socket and fails when the
// program ends before it. The protocol is one datagram to the AF_UNIX
// socket named by NOTIFY_SOCKET: no library needed.
#include <string_view>

namespace orbal::cli {

// Sends `state` when NOTIFY_SOCKET names a socket. False when it names
// none, or the datagram could not be sent: started by hand, there is no one
// to tell, and a manager that went away changes nothing for the server.
bool NotifyServiceManager(std::string_view state);

}  // namespace orbal::cli
