// Any datagram on the w1 connector socket: read without reaching past its bytes, and sorted
// into one kind; only the w1 connector's own messages carry a w1 type.

#include "FuzzCheck.h"
#include "W1Message.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using fuzzsupport::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the input, so that a read past it is caught.
    const std::vector<uint8_t> bytes(data, data + size);
    const w1::Message message = w1::parseMessage(bytes.data(), bytes.size());
    if (message.kind != w1::Message::Kind::W1)
        check(message.w1Type == w1::shortPayload);
    else
        check(size >= w1::netlinkHeaderSize + w1::connectorHeaderSize);
    check(message.w1Type >= 0 && message.w1Type <= 255);
    return 0;
}
