/*
 * Builds and takes apart stuffed frames protected by a CRC. On the receiving side decode()
 * unstuffs byte by byte into m_rxBuffer while it keeps a running CRC and count, and judges both at
 * the end byte; readFrame() then takes the result out of the buffer. decodeFrame() does the same
 * work on a frame already held whole and touches none of the receiver's state.
 */
#include "SerialProtocol.h"

#include "Crc.h"

namespace {

constexpr uint8_t crcStart = 0x72;
constexpr uint8_t escapedStart = 0xC4;
constexpr uint8_t escapedEnd = 0xCB;
// Escape codes are the reserved value plus 0x20; D0 stands for itself.
constexpr uint8_t codeOffset = 0x20;
// L counts the CRC byte as well as the payload, so decode() accepts 1 to 126 payload bytes.
constexpr uint8_t minLength = 2;
constexpr uint8_t maxLength = 127;

bool reserved(uint8_t value)
{
    return value == SerialProtocol::startByte || value == SerialProtocol::endByte
        || value == SerialProtocol::escapeByteValue;
}

} // namespace

SerialProtocol::SerialProtocol() = default;

SerialProtocol::~SerialProtocol() = default;

bool SerialProtocol::encode(const uint8_t* payload, uint8_t length, std::vector<uint8_t>& frame)
{
    if (length > maxPayload)
        return false;
    const uint8_t lengthByte = uint8_t(length + 1);
    frame.push_back(startByte);
    escapeByte(lengthByte, frame);
    for (uint8_t i = 0; i < length; ++i)
        escapeByte(payload[i], frame);
    // The CRC covers the unstuffed values, and is stuffed itself because it can equal a reserved
    // value. Payload A4 gives A4 02 D0 C4, the CRC, AB.
    escapeByte(crc8(crc8Update(crcStart, lengthByte), payload, length), frame);
    frame.push_back(endByte);
    return true;
}

void SerialProtocol::escapeByte(uint8_t value, std::vector<uint8_t>& out)
{
    if (!reserved(value)) {
        out.push_back(value);
        return;
    }
    out.push_back(escapeByteValue);
    out.push_back(value == escapeByteValue ? value : uint8_t(value + codeOffset));
}

bool SerialProtocol::unescapePair(const uint8_t* at, unsigned& position, uint8_t& out)
{
    // Reads the byte after the escape, so the caller must have one there.
    const uint8_t code = at[1];
    if (code != escapedStart && code != escapedEnd && code != escapeByteValue)
        return false;
    out = code == escapeByteValue ? code : uint8_t(code - codeOffset);
    position += 2;
    return true;
}

bool SerialProtocol::unescapeByte(const uint8_t* at, unsigned& position, uint8_t& out)
{
    if (at[0] == escapeByteValue)
        return unescapePair(at, position, out);
    out = at[0];
    position += 1;
    return true;
}

void SerialProtocol::drop()
{
    m_rxBuffer.clear();
    m_state = State::Idle;
}

void SerialProtocol::store(uint8_t byte)
{
    // Zero means L is still to come. L is not counted but the CRC byte is, so payload 11 22
    // arrives with L = 3 and ends with a count of 3.
    if (m_frameLength == 0)
        m_frameLength = byte;
    else
        ++m_receivedCount;
    // L goes into the buffer too, because readFrame() takes it from the front.
    m_rxBuffer.push(&byte, 1);
    m_crc = crc8Update(m_crc, byte);
}

int SerialProtocol::decodeInFrame(uint8_t byte)
{
    switch (m_state) {
    case State::Idle:
        ++m_counters.idleByteCount;
        return ByteTaken;
    case State::InFrame:
        if (byte == escapeByteValue)
            m_state = State::Escaped;
        else
            store(byte);
        return ByteTaken;
    case State::Escaped:
        if (byte == escapedStart || byte == escapedEnd || byte == escapeByteValue) {
            store(byte == escapeByteValue ? byte : uint8_t(byte - codeOffset));
            m_state = State::InFrame;
            return ByteTaken;
        }
        ++m_counters.stuffingErrorCount;
        drop();
        return StuffingError;
    }
    return ByteTaken;
}

int SerialProtocol::decode(uint8_t byte, bool reset)
{
    if (reset) {
        if (m_state != State::Idle)
            ++m_counters.abortCount;
        drop();
        ++m_counters.resetCount;
        return ReceiveError;
    }
    ++m_counters.byteCount;

    // Stuffing keeps this value out of a frame's body, so it begins a new frame in any state.
    // ReceiveError then refers to the frame cut off; the new one is already under way.
    if (byte == startByte) {
        int result = ByteTaken;
        if (m_state != State::Idle) {
            ++m_counters.abortCount;
            result = ReceiveError;
        }
        // Every frame starts from an empty buffer: a frame whose length byte was 0 is read
        // out short and would leave its other bytes in front of the next frame's.
        m_rxBuffer.clear();
        m_state = State::InFrame;
        m_receivedCount = 0;
        m_frameLength = 0;
        m_crc = crcStart;
        return result;
    }

    if (byte == endByte) {
        if (m_state != State::InFrame) {
            ++m_counters.abortCount;
            drop();
            return ReceiveError;
        }
        // The CRC byte has gone through m_crc as well, which brings an intact frame to zero.
        if (m_crc != 0) {
            ++m_counters.crcErrorCount;
            drop();
            return CrcError;
        }
        if (m_receivedCount != m_frameLength) {
            ++m_counters.endMismatchCount;
            drop();
            return ReceiveError;
        }
        // Unlike drop(), this keeps the buffer for readFrame(); the next start byte clears it.
        m_state = State::Idle;
        return FrameComplete;
    }

    // The limits are tested after each inner byte: L = 200 ends the frame at once, and L = 5 ends
    // it at the sixth byte after L.
    const int result = decodeInFrame(byte);
    // The values of the last frame begun count in Idle too: after a length error every byte
    // is another receive error until the next start byte.
    if (m_frameLength != 0
        && (m_receivedCount > m_frameLength || m_frameLength < minLength || m_frameLength > maxLength)) {
        ++m_counters.abortCount;
        ++m_counters.lengthErrorCount;
        drop();
        return ReceiveError;
    }
    return result;
}

int SerialProtocol::readFrame(std::vector<uint8_t>& out)
{
    uint8_t length = 0;
    // With nothing to read, `out` keeps its old contents.
    if (!m_rxBuffer.pop(length) || length > maxLength + 1)
        return 0;
    out.resize(length);
    return int(m_rxBuffer.pop(out.data(), length));
}

int SerialProtocol::decodeFrame(const uint8_t* frame, int size, uint8_t* payload, int* payloadLength)
{
    // Five bytes is the smallest frame with a payload byte: A4, L, payload, CRC, AB.
    if (size < 5 || size > maxFrame || frame[0] != startByte || frame[size - 1] != endByte)
        return ReceiveError;
    // Every escape pair starts before the end byte, so its code is at most the end byte.
    const unsigned end = unsigned(size - 1);
    unsigned position = 1;
    uint8_t lengthByte = 0;
    if (!unescapeByte(frame + position, position, lengthByte))
        return StuffingError;
    *payloadLength = lengthByte - 1;

    // The payload and its length are filled in before the CRC and length checks, so they count
    // only after FrameComplete.
    unsigned count = 0;
    while (position < end) {
        if (!unescapeByte(frame + position, position, payload[count]))
            return StuffingError;
        ++count;
    }
    if (crc8(crc8Update(crcStart, lengthByte), payload, count) != 0)
        return CrcError;
    // L must name the bytes the frame holds, or a caller trusting the payload length reads
    // past what was written.
    if (count != lengthByte)
        return ReceiveError;
    return FrameComplete;
}
