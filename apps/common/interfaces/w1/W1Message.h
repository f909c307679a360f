#pragma once

// One message of the w1 connector as it arrives: a netlink header, a connector header and the
// w1 message (type, status, length, the 64-bit id). Only the w1 connector's own messages are
// looked at; other connectors' traffic reaches a socket bound to their groups too.

#include <cstddef>
#include <cstdint>

namespace w1 {

// The connector id of the w1 subsystem.
inline constexpr uint32_t connectorIdx = 3;
inline constexpr uint32_t connectorVal = 1;
// The netlink multicast group of that id (group n is bit n - 1).
inline constexpr uint32_t connectorGroup = 1u << (connectorIdx - 1);

// Netlink message types.
inline constexpr uint16_t netlinkError = 2;
inline constexpr uint16_t netlinkDone = 3;

// w1 message types: a slave added or removed, and the bus master's report that its search has
// ended. The kernel's list of w1 message types ends at 6; the bus master of this unit sends 7.
inline constexpr uint8_t slaveAdded = 0;
inline constexpr uint8_t slaveRemoved = 1;
inline constexpr uint8_t searchEnded = 7;
// What a connector payload too short for a w1 message is taken as.
inline constexpr int shortPayload = 8;

inline constexpr size_t netlinkHeaderSize = 16;
inline constexpr size_t connectorHeaderSize = 20;
inline constexpr size_t messageHeaderSize = 12;

struct Message {
    enum class Kind {
        Error,     // a netlink error message
        W1,        // a message of the w1 connector: w1Type holds its type
        Foreign,   // another connector's message, or one too short to name its connector
        Unexpected // any other netlink type, or fewer bytes than a netlink header
    };
    Kind kind { Kind::Unexpected };
    int netlinkType { 0 };
    int w1Type { shortPayload };
    uint64_t id { 0 };
};

// Reads only the size bytes given; lengths in the headers never reach past them.
Message parseMessage(const uint8_t* bytes, size_t size);

} // namespace w1
