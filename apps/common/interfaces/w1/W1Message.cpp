#include "W1Message.h"

#include <algorithm>

namespace w1 {

namespace {

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

} // namespace

Message parseMessage(const uint8_t* bytes, size_t size)
{
    Message message;
    if (size < netlinkHeaderSize)
        return message;
    message.netlinkType = le16(bytes + 4);
    if (message.netlinkType == netlinkError) {
        message.kind = Message::Kind::Error;
        return message;
    }
    if (message.netlinkType != netlinkDone)
        return message;

    message.kind = Message::Kind::Foreign;
    if (size < netlinkHeaderSize + connectorHeaderSize)
        return message;
    const uint8_t* connector = bytes + netlinkHeaderSize;
    if (le32(connector) != connectorIdx || le32(connector + 4) != connectorVal)
        return message;

    message.kind = Message::Kind::W1;
    const size_t available = size - netlinkHeaderSize - connectorHeaderSize;
    const size_t length = std::min<size_t>(le16(connector + 16), available);
    if (length < messageHeaderSize)
        return message;
    const uint8_t* payload = connector + connectorHeaderSize;
    message.w1Type = payload[0];
    for (int i = 7; i >= 0; --i)
        message.id = message.id << 8 | payload[4 + i];
    return message;
}

} // namespace w1
