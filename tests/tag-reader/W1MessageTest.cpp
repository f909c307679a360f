// The connector messages as the kernel and the bus peer send them: netlink header, connector
// header, w1 message.

#include "W1Message.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void put32(Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}
void put16(Bytes& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

// A whole message; lengthField overrides the connector's payload length.
Bytes message(uint16_t netlinkType, uint32_t idx, uint32_t val, Bytes payload, int lengthField = -1)
{
    Bytes out;
    put32(out, uint32_t(16 + 20 + payload.size()));
    put16(out, netlinkType);
    put16(out, 0);
    put32(out, 1);
    put32(out, 0);
    put32(out, idx);
    put32(out, val);
    put32(out, 1);
    put32(out, 0);
    put16(out, uint16_t(lengthField < 0 ? payload.size() : size_t(lengthField)));
    put16(out, 0);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Bytes w1Payload(uint8_t type, uint64_t id)
{
    Bytes out { type, 0 };
    put16(out, 0);
    for (int i = 0; i < 8; ++i)
        out.push_back(uint8_t(id >> (8 * i)));
    return out;
}

struct Case {
    const char* name;
    Bytes bytes;
    w1::Message::Kind kind;
    int netlinkType;
    int w1Type;
};

TEST(W1MessageTest, MessagesAreSortedByKind)
{
    using Kind = w1::Message::Kind;
    const Bytes searchEnded = message(3, 3, 1, w1Payload(7, 0x2d0000000000a001));
    const Case cases[] = {
        { "search ended", searchEnded, Kind::W1, 3, 7 },
        { "slave added", message(3, 3, 1, w1Payload(0, 1)), Kind::W1, 3, 0 },
        { "w1 payload of 11 bytes", message(3, 3, 1, Bytes(11, 7)), Kind::W1, 3, w1::shortPayload },
        { "length beyond the datagram", message(3, 3, 1, Bytes { 7 }, 400), Kind::W1, 3, w1::shortPayload },
        { "another connector", message(3, 1, 1, w1Payload(7, 0)), Kind::Foreign, 3, w1::shortPayload },
        { "w1 index, other value", message(3, 3, 2, w1Payload(7, 0)), Kind::Foreign, 3, w1::shortPayload },
        { "no connector header", Bytes(searchEnded.begin(), searchEnded.begin() + 30), Kind::Foreign, 3,
          w1::shortPayload },
        { "netlink error", message(2, 0, 0, {}), Kind::Error, 2, w1::shortPayload },
        { "other netlink type", message(16, 3, 1, w1Payload(7, 0)), Kind::Unexpected, 16, w1::shortPayload },
        { "shorter than a netlink header", Bytes(10, 3), Kind::Unexpected, 0, w1::shortPayload },
    };
    for (const Case& c : cases) {
        const w1::Message parsed = w1::parseMessage(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(parsed.kind, c.kind) << c.name;
        EXPECT_EQ(parsed.netlinkType, c.netlinkType) << c.name;
        EXPECT_EQ(parsed.w1Type, c.w1Type) << c.name;
    }
    EXPECT_EQ(w1::parseMessage(searchEnded.data(), searchEnded.size()).id, 0x2d0000000000a001u);
}

} // namespace
