// Any byte stream from the line: the receiver gives only its five results; a frame it
// completes is whole (its CRC holds, it encodes and decodes again to the same bytes) or, after
// a length byte of 0, empty; a broken one leaves nothing behind; and the one-shot decoder
// writes no byte beyond the room it was promised, on the whole input and on every stretch
// from a start byte to an end byte.

#include "FuzzCheck.h"
#include "Crc.h"
#include "SerialProtocol.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

using fuzzsupport::check;

namespace {

// The decoder's result on exactly `size` bytes, with exactly size - 3 bytes of room.
int decodeWhole(const uint8_t* frame, size_t size, std::vector<uint8_t>& payload, int& payloadLength)
{
    const size_t room = size > 3 ? size - 3 : 0;
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[room ? room : 1]);
    const int result = SerialProtocol::decodeFrame(frame, int(size), buffer.get(), &payloadLength);
    check(result == 1 || result == -1 || result == -2 || result == -3);
    if (result == 1) {
        check(payloadLength >= 0 && size_t(payloadLength) + 1 <= room);
        payload.assign(buffer.get(), buffer.get() + payloadLength + 1);
        const uint8_t length = uint8_t(payloadLength + 1);
        check(crc8(crc8Update(0x72, length), payload.data(), payload.size()) == 0);
    }
    return result;
}

void checkCompleteFrame(const std::vector<uint8_t>& frame)
{
    const size_t count = frame.size();
    check(count >= 2 && count <= 127);
    check(crc8(crc8Update(0x72, uint8_t(count)), frame.data(), count) == 0);

    std::vector<uint8_t> encoded;
    check(SerialProtocol::encode(frame.data(), uint8_t(count - 1), encoded));
    SerialProtocol again;
    for (size_t i = 0; i < encoded.size(); ++i)
        check(again.decode(encoded[i], false) == (i + 1 == encoded.size() ? 1 : 0));
    std::vector<uint8_t> reread;
    check(again.readFrame(reread) == int(count) && reread == frame);

    std::vector<uint8_t> decoded;
    int payloadLength = -1;
    check(decodeWhole(encoded.data(), encoded.size(), decoded, payloadLength) == 1);
    check(decoded == frame && size_t(payloadLength) == count - 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SerialProtocol receiver;
    for (size_t i = 0; i < size; ++i) {
        const int result = receiver.decode(data[i], false);
        check(result >= -3 && result <= 1);
        std::vector<uint8_t> frame { 0x5A };
        if (result == 1) {
            check(receiver.readFrame(frame) == int(frame.size()));
            // A length byte of 0 makes the next byte the length; such a frame reads out
            // empty. Every other one is whole.
            if (!frame.empty())
                checkCompleteFrame(frame);
        } else if (result < 0) {
            check(receiver.readFrame(frame) == 0 && frame.size() == 1);
        }
    }

    std::vector<uint8_t> payload;
    int payloadLength = 0;
    if (size <= 300)
        decodeWhole(data, size, payload, payloadLength);
    for (size_t start = 0; start < size; ++start) {
        if (data[start] != SerialProtocol::startByte)
            continue;
        for (size_t end = start + 1; end < size && end - start < 260; ++end) {
            if (data[end] == SerialProtocol::endByte) {
                decodeWhole(data + start, end - start + 1, payload, payloadLength);
                break;
            }
        }
    }
    return 0;
}
