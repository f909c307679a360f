#include "CanCommunication.h"

#include "CanErrorFrame.h"
#include "CommandRunner.h"
#include "Log.h"
#include "SetAndPost.h"
#include "StartupContext.h"

#include "gen/EventIds.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sys/epoll.h>

namespace {

// Where the unified protocol's extended identifiers keep their message number (bits 16..26),
// and the bit that marks them apart from motor-bus identifiers.
constexpr uint32_t unifiedExtendedBit = 0x08000000u;
constexpr uint32_t unifiedExtendedBits = 0x08000800u;
constexpr unsigned unifiedNumberShift = 16;

constexpr unsigned unifiedSourceCan = 2;
constexpr unsigned slowBitRate = 121210;
constexpr unsigned fastBitRate = 1000000;
constexpr unsigned passiveAbove = 127;

constexpr auto radioGrace = std::chrono::seconds(1);

// The last frame of a device string carries fewer than 8 bytes.
constexpr unsigned fullFrame = 8;
const char* const hardwareInfoWriter = "/usr/bin/boardinfo";

unsigned messageWord(unsigned number)
{
    return (number & CanFrame::StandardIdMask) << 5;
}

// The whole text as a 64-bit hexadecimal number; none for anything else (a sign, a blank,
// no digits, too many digits).
std::optional<uint64_t> hexNumber(const char* text, size_t capacity)
{
    const std::string value(text, strnlen(text, capacity));
    if (value.empty() || !std::all_of(value.begin(), value.end(), [](char c) { return std::isxdigit((unsigned char)c); }))
        return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const unsigned long long number = std::strtoull(value.c_str(), &end, 16);
    if (errno != 0 || *end != '\0')
        return std::nullopt;
    return uint64_t(number);
}

} // namespace

void CanCommunication::onCanFrame(unsigned kind)
{
    if (kind != EventPoll::Readable)
        return;
    CanWireFrame frame;
    // A failed read has no frame to hand on.
    if (!m_state.can->read(frame))
        return;

    if (frame.isError()) {
        if (frame.id & canerror::BusOff)
            restartCan(m_state.bitRate);
        return;
    }
    if (m_state.canRestarted) {
        m_state.canRestarted = false;
        LOG(LogLight, "Bitrate is %i", int(m_state.bitRate));
        m_state.restartTime = Clock::now();
    }

    const uint32_t id = frame.id & CanWireFrame::IdMask;
    const unsigned char length = std::min<unsigned char>(frame.length, CanFrame::MaxDataLength);
    if (frame.isExtended() && !(id & unifiedExtendedBit)) {
        if (m_state.radioAccepted) {
            if (Clock::now() - m_state.restartTime > radioGrace)
                m_state.radioAccepted = false;
            return;
        }
        m_state.busManager.receiveFrame(id, frame.data, length, true);
        return;
    }

    unsigned number = id;
    uint8_t format = m_state.extendedFormat ? 1 : 0;
    if (frame.isExtended()) {
        m_state.extendedFormat = true;
        format = 1;
        number = id >> unifiedNumberShift;
    } else if (id == deviceStringId) {
        handleDeviceString(frame.data, length);
    }
    const unsigned word = messageWord(number);
    if (m_state.unified.receive(word, frame.data, length, unifiedSourceCan, format) == 1)
        m_state.qmt.receive(word, frame.data, length, m_state.extendedFormat);
}

bool CanCommunication::sendCanFrame(unsigned id, const unsigned char* data, unsigned char length, bool extended,
                                    bool busFrame)
{
    CanWireFrame frame;
    if (busFrame)
        frame.id = extended ? (id | CanWireFrame::ExtendedFlag) : id;
    else if (extended)
        frame.id = (id << unifiedNumberShift) | unifiedExtendedBits | CanWireFrame::ExtendedFlag;
    else
        frame.id = id;
    frame.length = length;
    if (data && length > 0)
        std::memcpy(frame.data, data, std::min<size_t>(length, CanFrame::MaxDataLength));
    return m_state.can->write(frame);
}

void CanCommunication::sendPackedFrame(std::vector<unsigned char>& message, bool extended)
{
    // Two header bytes, then the data; a message shorter than its header claims sends only
    // the bytes it has.
    if (message.size() < 2)
        return;
    const unsigned id = unsigned(message[0]) << 3 | unsigned(message[1]) >> 5;
    const size_t available = message.size() - 2;
    const unsigned char length = (unsigned char)std::min<size_t>({ size_t(message[1] & 0x1F), 8, available });
    sendCanFrame(id, message.data() + 2, length, extended, false);
}

bool CanCommunication::checkBusErrors()
{
    unsigned tx = 0;
    unsigned rx = 0;
    try {
        m_state.can->getBusErrorCounters(tx, rx);
    } catch (const std::exception&) {
        // Unreadable counters count as a healthy bus.
        tx = rx = 0;
    }
    if (tx <= passiveAbove && rx <= passiveAbove) {
        if (tx == 0 && rx == 0)
            m_state.can->setErrorLogging(m_state.blocks.get<gen::MemDynamic>().CanConnectState != gen::CanConnectState::Unknown);
        return true;
    }

    if (!m_state.qmt.isSlavePresent())
        setConnectState(gen::CanConnectState::Unknown);
    m_state.can->setErrorLogging(false);
    if (--m_state.busErrorRetries > 0)
        return false;

    if (m_state.bitRate != fastBitRate) {
        m_state.bitRate = fastBitRate;
        m_state.busErrorRetries = 150;
    } else {
        m_state.bitRate = slowBitRate;
        m_state.busErrorRetries = 2;
    }
    restartCan(m_state.bitRate);
    m_state.canRestarted = true;
    return false;
}

void CanCommunication::restartCan(unsigned rate)
{
    m_state.canWatch.reset();
    m_state.can->start(rate);
    m_state.canWatch = getEventPoll()->add(m_state.can->fd(), this, EPOLLIN);
}

void CanCommunication::handleDeviceString(const unsigned char* data, unsigned length)
{
    if (length == 0)
        return;
    if (data[0] != m_state.deviceStringSequence) {
        LOG_REPEATED_ALIKE(m_state.deviceStringErrors, Warn,
                           "Sequence error while receiving device string, restarting (part %u, %u expected)",
                           unsigned(data[0]), unsigned(m_state.deviceStringSequence));
        m_state.deviceStringSequence = 0;
        m_state.deviceStringCount = 0;
        return;
    }
    LOG_REPEATED_SETTLED(m_state.deviceStringErrors);
    m_state.deviceStringSequence = uint8_t(data[0] + 1);
    for (unsigned i = 1; i < length && m_state.deviceStringCount < sizeof m_state.deviceStringText; ++i)
        m_state.deviceStringText[m_state.deviceStringCount++] = char(data[i]);
    if (length >= fullFrame)
        return;

    const size_t count = std::min<size_t>(m_state.deviceStringCount, sizeof m_state.deviceStringText - 1);
    const std::string text(m_state.deviceStringText, count);
    const size_t prefixLength = std::strlen(deviceArticlePrefix);
    if (text.size() <= prefixLength || text.compare(0, prefixLength, deviceArticlePrefix) != 0)
        return;

    const std::string article = text.substr(0, prefixLength - 1);
    const std::string serial = text.substr(prefixLength);
    host::Command command;
    command.argv = { hardwareInfoWriter, "-wserial=" + serial, "-wk=" + article, "-n" };
    command.output = host::Command::Output::File;
    command.outputFile = "/etc/hostname";
    std::string line;
    for (const std::string& word : command.argv)
        line += (line.empty() ? "" : " ") + word;
    LOG(LogLight, "Changing serial number with command %s", line.c_str());

    const host::CommandResult result = host::runCommand(command);
    m_state.deviceStringSequence = 0;
    m_state.deviceStringCount = 0;
    // A sender that repeats its string repeats the failure: one line, then one a minute.
    if (result.status != 0) {
        LOG_REPEATED(m_state.serialWriteFailures, result.error.empty() ? LogLight : Warn, "Command failed with code %i%s%s",
                     result.status, result.error.empty() ? "" : ": ", result.error.c_str());
        return;
    }
    LOG_REPEATED_END(m_state.serialWriteFailures);
    sendDeviceStringReply();
}

void CanCommunication::sendDeviceStringReply()
{
    const gen::MemHwControl& hw = m_state.blocks.get<gen::MemHwControl>();
    const std::optional<uint64_t> serial = hexNumber(hw.CpuSerial, sizeof hw.CpuSerial);
    if (!serial) {
        LOG_REPEATED(m_state.cpuSerialFailures, Warn, "CPU serial \"%.*s\" is not a hexadecimal number, no answer sent",
                     int(sizeof hw.CpuSerial), hw.CpuSerial);
        return;
    }
    LOG_REPEATED_END(m_state.cpuSerialFailures);
    unsigned char bytes[8];
    for (unsigned i = 0; i < 8; ++i)
        bytes[i] = (unsigned char)(*serial >> (8 * i));
    for (unsigned piece = 0, at = 0; at < sizeof bytes; ++piece) {
        unsigned char frame[8] = { (unsigned char)piece };
        const unsigned count = std::min<unsigned>(7, unsigned(sizeof bytes) - at);
        std::memcpy(frame + 1, bytes + at, count);
        sendCanFrame(deviceStringReplyId, frame, (unsigned char)(count + 1), false, false);
        at += count;
    }
}
