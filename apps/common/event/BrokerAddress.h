#pragma once

// Where the broker listens and how it tells clients that it does (the connection turn): shared by the broker and
// every client, joined with the host contract's root and IPC prefix.

#include <string>
#include <sys/un.h>

namespace broker {

// "/var/volatile/event-hub.socket" under the root.
std::string socketPath();

// "/event-hub-ready" with the IPC prefix: posted once the broker listens, then taken and
// given back by each client around its connect, so clients connect one at a time.
std::string readySemaphoreName();

// "/var/volatile/event-hub.lock" under the root: the same turn under a host root, as a lock
// file (ConnectionTurn.h says why).
std::string turnLockPath();

// The socket path in a zero-padded unix address; raises when the path does not fit.
sockaddr_un socketAddress();

} // namespace broker
