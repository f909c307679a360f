#pragma once

// The link layer to the distance-measuring device. A frame on the wire is
//   A4, L, payload (L - 1 bytes), CRC, AB
// with L, the payload and the CRC byte stuffed (A4 -> D0 C4, AB -> D0 CB, D0 -> D0 D0), and
// the CRC-8 (polynomial 0x07) started at 0x72 over L and the payload. The receiver takes one
// byte per decode() call and reports a complete or broken frame by its result; it does no
// input or output and writes no log lines.

#include "RingBuffer.h"

#include <cstdint>
#include <vector>

class SerialProtocol {
public:
    // Results of decode() and decodeFrame().
    enum Result : int {
        FrameComplete = 1,
        ByteTaken = 0,
        ReceiveError = -1,
        StuffingError = -2,
        CrcError = -3,
    };

    // What the receiver has seen, for diagnostics; nothing acts on them.
    struct Counters {
        uint32_t resetCount { 0 };
        uint32_t idleByteCount { 0 };     // bytes outside a frame, start and end bytes aside
        uint32_t abortCount { 0 };        // frames abandoned
        uint32_t lengthErrorCount { 0 };
        uint32_t endMismatchCount { 0 };  // end bytes after another count than L said
        uint32_t crcErrorCount { 0 };
        uint32_t stuffingErrorCount { 0 };
        uint32_t byteCount { 0 };         // bytes decoded, resets aside
    };

    static constexpr uint8_t startByte = 0xA4;
    static constexpr uint8_t endByte = 0xAB;
    static constexpr uint8_t escapeByteValue = 0xD0;
    static constexpr uint8_t maxPayload = 126;
    // A4, L, 126 payload bytes, CRC, AB; stuffed, every inner byte doubles.
    static constexpr int maxFrame = 258;

    SerialProtocol();
    virtual ~SerialProtocol();
    SerialProtocol(const SerialProtocol&) = delete;
    SerialProtocol& operator=(const SerialProtocol&) = delete;

    // Appends one frame to `frame` (not cleared first); false for more than 126 bytes, and
    // then the vector is untouched.
    static bool encode(const uint8_t* payload, uint8_t length, std::vector<uint8_t>& frame);

    // One received byte; `reset` abandons the frame in progress instead. After
    // FrameComplete, take the frame with readFrame() before the next byte.
    int decode(uint8_t byte, bool reset = false);
    // Moves the completed frame into `out`: the payload followed by its CRC byte. Returns the
    // number of bytes put there; 0 when there is nothing to read.
    int readFrame(std::vector<uint8_t>& out);

    // Decodes one whole stuffed frame of `size` bytes. `payload` needs room for size - 3
    // bytes and receives the payload and the CRC byte; `payloadLength` is L - 1. Checks only
    // the frame's ends, the stuffing and the CRC, not L against the frame's size.
    static int decodeFrame(const uint8_t* frame, int size, uint8_t* payload, int* payloadLength);

    // Appends `value`, stuffed.
    static void escapeByte(uint8_t value, std::vector<uint8_t>& out);
    // `at` points to an escape byte: writes the value its code stands for and moves
    // `position` on by 2. False (nothing written, position kept) for an invalid code.
    static bool unescapePair(const uint8_t* at, unsigned& position, uint8_t& out);
    // An escape pair as above; any other byte is copied and `position` moves on by 1.
    static bool unescapeByte(const uint8_t* at, unsigned& position, uint8_t& out);

    const Counters& counters() const { return m_counters; }

private:
    enum class State { Idle, InFrame, Escaped };

    int decodeInFrame(uint8_t byte);
    void store(uint8_t byte);
    // Abandons the frame in progress.
    void drop();

    State m_state { State::Idle };
    RingBuffer<uint8_t> m_rxBuffer { 384 };
    uint8_t m_receivedCount { 0 };
    uint8_t m_frameLength { 0 };
    uint8_t m_crc { 0 };
    Counters m_counters;
};
