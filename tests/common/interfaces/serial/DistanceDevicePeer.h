#pragma once

// The distance-device peer (tests/peers/distancedevice.py) as the serial tests use it: a
// temporary folder for the device node, the peer serving a pty there, and its codec modes.
// Kept in one place so it can move onto the shared test world later.

#include "PeerProcess.h"

#include <cstdint>
#include <string>
#include <vector>

namespace serialtest {

using Bytes = std::vector<uint8_t>;

std::string hex(const Bytes& bytes);
Bytes unhex(const std::string& text);

// The peer holding the master of a pty whose slave `link` names.
class DistanceDevicePeer {
public:
    explicit DistanceDevicePeer(const std::string& link);

    // One command line; returns the text after "ok", throws on an error reply.
    std::string command(const std::string& line) { return m_peer.command(line); }

    void send(const Bytes& bytes) { command("send " + hex(bytes)); }
    // Waits (bounded) until `count` bytes came from the program; all received since the last ask.
    Bytes received(size_t count);
    // Field of the slave's settings: "speed", "stopbits", "inpck", ...
    int setting(const std::string& name);
    void hangUp() { command("hangup"); }
    void comeBack() { command("comeback"); }

private:
    testsupport::PeerProcess m_peer;
};

// The peer's codec: one output line per input line ("encode" or "decode" mode).
std::vector<std::string> runCodec(const std::string& mode, const std::vector<std::string>& lines);

} // namespace serialtest
