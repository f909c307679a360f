#pragma once

// Where the host's can-hub serves a CAN interface, and its control requests.
//
// Frames: <root>/var/volatile/can/<name>, a unix SOCK_SEQPACKET socket; every record is one
// 16-byte struct can_frame. The hub hands each record to every other connected client (never
// back to its sender, as with loopback off); a record with the error flag is an injected
// controller report. Writes are non-blocking on both sides: a client that does not read
// misses frames, a full hub makes the sender's write fail.
//
// Control: <root>/var/volatile/can/<name>.control, SOCK_SEQPACKET; one text request per record,
// one text reply:
//   "berr"                      -> "berr <tx> <rx>"  the interface's error counters
//   "berr <tx> <rx>"            -> "ok"  sets them; when the controller's state changes (warning
//                                  at 96, error passive above 127, bus off above 255, or back
//                                  to error active) every frame client gets the error frame
//                                  the kernel would send
//   "restart <bitRate> <samplePoint>" -> "ok"  the interface's stop and start: counters to 0
//   "bitrate"                   -> "bitrate <bitRate> <samplePoint> <restarts>"
// A request the hub does not take is answered "error <reason>". The counters only report: they
// do not hold back any traffic.

#include <optional>
#include <string>

namespace canhub {

std::string socketPath(const std::string& name);
std::string controlPath(const std::string& name);

// True under a root whose frame socket for `name` is a unix socket.
bool isServed(const std::string& name);

// One request on a connection of its own; the reply, or none when the hub cannot be reached
// or does not answer within timeoutMs.
std::optional<std::string> request(const std::string& name, const std::string& text, int timeoutMs = 1000);

} // namespace canhub
