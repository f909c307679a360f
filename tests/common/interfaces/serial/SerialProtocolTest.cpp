// The framing to the distance-measuring device: what the encoder writes, what the receive
// state machine answers byte by byte (results and counters), and the one-shot decoder.

#include "SerialProtocol.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

namespace {

// A step of the receiver's input that is no byte but the reset flag.
constexpr int Reset = 0x100;

struct Counts {
    uint32_t reset, idle, abort, length, endMismatch, crc, stuffing, bytes;
    bool operator==(const Counts&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Counts& c)
{
    return out << "{reset " << c.reset << ", idle " << c.idle << ", abort " << c.abort << ", length "
               << c.length << ", end mismatch " << c.endMismatch << ", crc " << c.crc << ", stuffing "
               << c.stuffing << ", bytes " << c.bytes << "}";
}

Counts countsOf(const SerialProtocol& protocol)
{
    const SerialProtocol::Counters& c = protocol.counters();
    return { c.resetCount,         c.idleByteCount, c.abortCount,         c.lengthErrorCount,
             c.endMismatchCount,   c.crcErrorCount, c.stuffingErrorCount, c.byteCount };
}

TEST(SerialFraming, Encode)
{
    struct Case {
        const char* what;
        Bytes payload;
        Bytes frame;
    };
    const Case cases[] = {
        { "plain bytes", { 0x01, 0x02 }, { 0xA4, 0x03, 0x01, 0x02, 0x17, 0xAB } },
        { "a start byte", { 0xA4 }, { 0xA4, 0x02, 0xD0, 0xC4, 0xD7, 0xAB } },
        { "an end byte", { 0xAB }, { 0xA4, 0x02, 0xD0, 0xCB, 0xFA, 0xAB } },
        { "an escape byte", { 0xD0 }, { 0xA4, 0x02, 0xD0, 0xD0, 0x9C, 0xAB } },
        { "nothing", {}, { 0xA4, 0x01, 0x5E, 0xAB } },
    };
    for (const Case& c : cases) {
        Bytes frame { 0x55 };
        EXPECT_TRUE(SerialProtocol::encode(c.payload.data(), uint8_t(c.payload.size()), frame)) << c.what;
        Bytes expected { 0x55 };
        expected.insert(expected.end(), c.frame.begin(), c.frame.end());
        EXPECT_EQ(frame, expected) << c.what << ": appended to what the vector held";
    }
}

TEST(SerialFraming, EncodeLimit)
{
    const Bytes payload(127, 0x11);
    Bytes frame;
    ASSERT_TRUE(SerialProtocol::encode(payload.data(), 126, frame));
    EXPECT_EQ(frame.size(), 126u + 4);
    EXPECT_EQ(frame[1], 0x7F);

    Bytes untouched { 1, 2, 3 };
    EXPECT_FALSE(SerialProtocol::encode(payload.data(), 127, untouched));
    EXPECT_EQ(untouched, (Bytes { 1, 2, 3 }));
}

TEST(SerialFraming, ReceiveSequences)
{
    struct Case {
        const char* what;
        std::vector<int> input; // bytes, or Reset
        std::vector<int> results;
        std::vector<Bytes> frames; // readFrame after each complete frame
        Counts counts;
    };
    const Case cases[] = {
        { "a frame",
          { 0xA4, 0x03, 0x01, 0x02, 0x17, 0xAB },
          { 0, 0, 0, 0, 0, 1 },
          { { 0x01, 0x02, 0x17 } },
          { 0, 0, 0, 0, 0, 0, 0, 6 } },
        { "noise before the first frame",
          { 0x11, 0x00, 0x7F, 0xA4, 0x03, 0x01, 0x02, 0x17, 0xAB },
          { 0, 0, 0, 0, 0, 0, 0, 0, 1 },
          { { 0x01, 0x02, 0x17 } },
          { 0, 3, 0, 0, 0, 0, 0, 9 } },
        { "stuffed values",
          { 0xA4, 0x04, 0xD0, 0xC4, 0xD0, 0xCB, 0xD0, 0xD0, 0x14, 0xAB },
          { 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 },
          { { 0xA4, 0xAB, 0xD0, 0x14 } },
          { 0, 0, 0, 0, 0, 0, 0, 10 } },
        { "a start byte inside a frame begins the next one",
          { 0xA4, 0x03, 0x01, 0xA4, 0x03, 0x01, 0x02, 0x17, 0xAB },
          { 0, 0, 0, -1, 0, 0, 0, 0, 1 },
          { { 0x01, 0x02, 0x17 } },
          { 0, 0, 1, 0, 0, 0, 0, 9 } },
        { "an invalid escape code, then a byte outside a frame",
          { 0xA4, 0x03, 0xD0, 0x41, 0x01 },
          { 0, 0, 0, -2, 0 },
          {},
          { 0, 1, 0, 0, 0, 0, 1, 5 } },
        { "an escape byte right before the end byte",
          { 0xA4, 0x03, 0x01, 0xD0, 0xAB },
          { 0, 0, 0, 0, -1 },
          {},
          { 0, 0, 1, 0, 0, 0, 0, 5 } },
        { "a changed payload byte",
          { 0xA4, 0x03, 0x01, 0x03, 0x17, 0xAB },
          { 0, 0, 0, 0, 0, -3 },
          {},
          { 0, 0, 0, 0, 0, 1, 0, 6 } },
        { "one data byte more than the length says",
          { 0xA4, 0x03, 0x01, 0x02, 0x03, 0x6C, 0xAB },
          { 0, 0, 0, 0, 0, -1, -1 },
          {},
          { 0, 0, 2, 1, 0, 0, 0, 7 } },
        { "one byte fewer than the length says",
          { 0xA4, 0x04, 0x01, 0x02, 0x01, 0xAB },
          { 0, 0, 0, 0, 0, -1 },
          {},
          { 0, 0, 0, 0, 1, 0, 0, 6 } },
        { "a length of 0x80: every byte is an error up to the next start byte",
          { 0xA4, 0x80, 0x01, 0x02, 0xAB, 0x05, 0xA4, 0x03, 0x01, 0x02, 0x17, 0xAB },
          { 0, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 1 },
          { { 0x01, 0x02, 0x17 } },
          { 0, 3, 5, 4, 0, 0, 0, 12 } },
        { "the empty payload",
          { 0xA4, 0x01, 0x5E, 0xAB },
          { 0, -1, -1, -1 },
          {},
          { 0, 1, 3, 2, 0, 0, 0, 4 } },
        { "an end byte outside a frame", { 0xAB }, { -1 }, {}, { 0, 0, 1, 0, 0, 0, 0, 1 } },
        // A length byte of 0 makes the next byte the length; the frame is read out empty, and
        // the one after it must not find its bytes behind them.
        { "a length byte of 0, then a frame",
          { 0xA4, 0x00, 0x03, 0x01, 0x02, 0xB8, 0xAB, 0xA4, 0x03, 0x0A, 0x0B, 0xBF, 0xAB },
          { 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1 },
          { {}, { 0x0A, 0x0B, 0xBF } },
          { 0, 0, 0, 0, 0, 0, 0, 13 } },
        { "the reset flag inside a frame and outside",
          { 0xA4, 0x03, 0x01, Reset, Reset, 0x02, 0xA4, 0x03, 0x01, 0x02, 0x17, 0xAB },
          { 0, 0, 0, -1, -1, 0, 0, 0, 0, 0, 0, 1 },
          { { 0x01, 0x02, 0x17 } },
          { 2, 1, 1, 0, 0, 0, 0, 10 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SerialProtocol protocol;
        std::vector<int> results;
        std::vector<Bytes> frames;
        for (int step : c.input) {
            results.push_back(step == Reset ? protocol.decode(0, true) : protocol.decode(uint8_t(step), false));
            if (results.back() == SerialProtocol::FrameComplete) {
                Bytes frame { 0xEE, 0xEE, 0xEE, 0xEE, 0xEE };
                const int count = protocol.readFrame(frame);
                EXPECT_EQ(count, int(frame.size())) << "the vector is sized to the frame";
                frames.push_back(frame);
            }
        }
        EXPECT_EQ(results, c.results);
        EXPECT_EQ(frames, c.frames);
        EXPECT_EQ(countsOf(protocol), c.counts);
    }
}

TEST(SerialFraming, ReadFrameWithNothingReceived)
{
    SerialProtocol protocol;
    Bytes out { 9 };
    EXPECT_EQ(protocol.readFrame(out), 0);
    EXPECT_EQ(out, Bytes { 9 });
    for (uint8_t byte : { 0xA4, 0x03, 0x01, 0x03, 0x17, 0xAB })
        protocol.decode(byte, false);
    EXPECT_EQ(protocol.readFrame(out), 0) << "a broken frame leaves nothing to read";
}

TEST(SerialFraming, DecodeWholeFrames)
{
    struct Case {
        const char* what;
        Bytes frame;
        int result;
        Bytes payload; // payload and CRC byte, when the result is 1
        int payloadLength;
    };
    const Case cases[] = {
        { "a frame", { 0xA4, 0x03, 0x01, 0x02, 0x17, 0xAB }, 1, { 0x01, 0x02, 0x17 }, 2 },
        { "a stuffed start byte", { 0xA4, 0x02, 0xD0, 0xC4, 0xD7, 0xAB }, 1, { 0xA4, 0xD7 }, 1 },
        { "stuffed values",
          { 0xA4, 0x04, 0xD0, 0xC4, 0xD0, 0xCB, 0xD0, 0xD0, 0x14, 0xAB },
          1,
          { 0xA4, 0xAB, 0xD0, 0x14 },
          3 },
        { "4 bytes", { 0xA4, 0x01, 0x5E, 0xAB }, -1, {}, 0 },
        { "no start byte", { 0xA5, 0x03, 0x01, 0x02, 0x17, 0xAB }, -1, {}, 0 },
        { "no end byte", { 0xA4, 0x03, 0x01, 0x02, 0x17, 0xAA }, -1, {}, 0 },
        { "a changed payload byte", { 0xA4, 0x03, 0x01, 0x03, 0x17, 0xAB }, -3, {}, 0 },
        { "an invalid escape code", { 0xA4, 0x03, 0xD0, 0x41, 0x17, 0xAB }, -2, {}, 0 },
        { "an escape byte right before the end byte", { 0xA4, 0x03, 0x01, 0x02, 0xD0, 0xAB }, -2, {}, 0 },
        // The CRC holds in both: only the count of bytes tells that the length is wrong, and
        // a caller would read the payload by the length.
        { "one byte more than the length says", { 0xA4, 0x03, 0x01, 0x02, 0x03, 0x6C, 0xAB }, -1, {}, 0 },
        { "bytes fewer than the length says", { 0xA4, 0x05, 0x01, 0xCE, 0xAB }, -1, {}, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes payload(c.frame.size() - 3, 0xEE);
        int payloadLength = 0;
        EXPECT_EQ(SerialProtocol::decodeFrame(c.frame.data(), int(c.frame.size()), payload.data(), &payloadLength),
                  c.result);
        if (c.result == 1) {
            payload.resize(c.payload.size());
            EXPECT_EQ(payload, c.payload);
            EXPECT_EQ(payloadLength, c.payloadLength);
        }
    }
}

TEST(SerialFraming, DecodeTheLongestFrames)
{
    // 126 stuffed bytes: positions beyond 255 in the frame.
    const Bytes payload(126, 0xA4);
    Bytes frame;
    ASSERT_TRUE(SerialProtocol::encode(payload.data(), 126, frame));
    ASSERT_GT(frame.size(), 255u);
    Bytes decoded(frame.size() - 3);
    int payloadLength = 0;
    EXPECT_EQ(SerialProtocol::decodeFrame(frame.data(), int(frame.size()), decoded.data(), &payloadLength), 1);
    EXPECT_EQ(payloadLength, 126);
    decoded.resize(126);
    EXPECT_EQ(decoded, payload);

    Bytes tooLong(259, 0x11);
    tooLong.front() = 0xA4;
    tooLong.back() = 0xAB;
    EXPECT_EQ(SerialProtocol::decodeFrame(tooLong.data(), int(tooLong.size()), decoded.data(), &payloadLength), -1);
}

TEST(SerialFraming, StuffingHelpers)
{
    struct Case {
        Bytes wire;
        bool valid;
        uint8_t value;
        unsigned advance;
    };
    const Case cases[] = {
        { { 0xD0, 0xC4 }, true, 0xA4, 2 }, { { 0xD0, 0xCB }, true, 0xAB, 2 }, { { 0xD0, 0xD0 }, true, 0xD0, 2 },
        { { 0xD0, 0x41 }, false, 0, 0 },   { { 0x41, 0xD0 }, true, 0x41, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.wire[0]) << " " << int(c.wire[1]));
        unsigned position = 7;
        uint8_t value = 0;
        EXPECT_EQ(SerialProtocol::unescapeByte(c.wire.data(), position, value), c.valid);
        EXPECT_EQ(position, 7 + c.advance);
        EXPECT_EQ(value, c.value);
        if (c.valid) {
            Bytes stuffed;
            SerialProtocol::escapeByte(value, stuffed);
            EXPECT_EQ(stuffed, Bytes(c.wire.begin(), c.wire.begin() + c.advance));
        }
    }
}

} // namespace
