// Our framing against the distance-device peer's, written from the link description alone:
// every payload length and every byte value, both ways.

#include "DistanceDevicePeer.h"
#include "SerialProtocol.h"

#include <gtest/gtest.h>

#include <bitset>

using namespace serialtest;

namespace {

std::vector<Bytes> payloads()
{
    std::vector<Bytes> all;
    for (unsigned length = 0; length <= 126; ++length) {
        Bytes payload(length);
        for (unsigned i = 0; i < length; ++i)
            payload[i] = uint8_t(length * 7 + i);
        all.push_back(payload);
    }
    // The values that need stuffing, back to back, and the flow-control characters.
    constexpr uint8_t stuffed[] = { 0xA4, 0xAB, 0xD0 };
    Bytes reserved(126);
    for (unsigned i = 0; i < reserved.size(); ++i)
        reserved[i] = stuffed[i % 3];
    all.push_back(reserved);
    all.push_back(Bytes(126, 0x11));
    all.push_back(Bytes(125, 0x13));
    return all;
}

Bytes encoded(const Bytes& payload)
{
    Bytes frame;
    EXPECT_TRUE(SerialProtocol::encode(payload.data(), uint8_t(payload.size()), frame));
    return frame;
}

TEST(SerialFramingPeer, PayloadsCoverEveryByteValue)
{
    std::bitset<256> seen;
    for (const Bytes& payload : payloads())
        for (uint8_t byte : payload)
            seen.set(byte);
    EXPECT_TRUE(seen.all());
}

TEST(SerialFramingPeer, BothEncodersWriteTheSameFrames)
{
    std::vector<std::string> lines;
    for (const Bytes& payload : payloads())
        lines.push_back(hex(payload));
    const std::vector<std::string> theirs = runCodec("encode", lines);
    ASSERT_EQ(theirs.size(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(hex(encoded(payloads()[i])), theirs[i]) << "payload " << lines[i];
}

TEST(SerialFramingPeer, ThePeerReceivesOurFrames)
{
    std::vector<std::string> lines;
    for (const Bytes& payload : payloads())
        lines.push_back(hex(encoded(payload)));
    const std::vector<std::string> received = runCodec("decode", lines);
    ASSERT_EQ(received.size(), lines.size());
    EXPECT_EQ(received[0], "!length") << "the empty payload is no frame a receiver takes";
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_EQ(received[i], hex(payloads()[i])) << "frame " << lines[i];
}

TEST(SerialFramingPeer, WeReceiveThePeersFrames)
{
    std::vector<std::string> lines;
    for (const Bytes& payload : payloads())
        lines.push_back(hex(payload));
    const std::vector<std::string> frames = runCodec("encode", lines);
    ASSERT_EQ(frames.size(), lines.size());

    // One stream, as the line brings it.
    SerialProtocol receiver;
    std::vector<std::string> received;
    for (const std::string& line : frames) {
        for (uint8_t byte : unhex(line)) {
            if (receiver.decode(byte, false) != SerialProtocol::FrameComplete)
                continue;
            Bytes frame;
            receiver.readFrame(frame);
            frame.pop_back(); // the CRC byte
            received.push_back(hex(frame));
        }
    }
    EXPECT_EQ(received, std::vector<std::string>(lines.begin() + 1, lines.end()))
        << "every frame but the empty payload's";

    for (size_t i = 0; i < frames.size(); ++i) {
        const Bytes frame = unhex(frames[i]);
        Bytes payload(frame.size() - 3);
        int length = -1;
        const int result = SerialProtocol::decodeFrame(frame.data(), int(frame.size()), payload.data(), &length);
        if (i == 0) {
            EXPECT_EQ(result, -1) << "4 bytes";
            continue;
        }
        ASSERT_EQ(result, 1) << frames[i];
        ASSERT_EQ(length, int(payloads()[i].size()));
        payload.resize(size_t(length));
        EXPECT_EQ(payload, payloads()[i]);
    }
}

} // namespace
