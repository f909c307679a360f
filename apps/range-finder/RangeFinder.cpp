/*
 * Runs the serial device from one event loop. Readable bytes pass the frame decoder, the CRC check
 * and the item walk into distanceProtocol, whose own messages come back through sendItem and leave
 * as frames. Broker notifications about the control variables go out the same way. The tick drives
 * timeouts, the focus range and the port's return to the loop, with hungUp and leftToSelfTest
 * remembering why it is out. start() has to succeed before run(), which opens nothing itself.
 */
#include "RangeFinder.h"

#include "Crc.h"
#include "Log.h"
#include "PayloadItems.h"
#include "SetAndPost.h"
#include "StartupContext.h"

#include "gen/EventIds.h"

#include <cstddef>
#include <cstdio>
#include <sys/epoll.h>

namespace {

// The device's line: 8 data bits, one stop bit, even parity.
constexpr int baudrate = 115200;
constexpr uint8_t stopBits = 1;
constexpr bool parity = true;
constexpr bool oddParity = false;

constexpr uint8_t crcStart = 0x72;

constexpr gen::BlockInfo programBlocks[] = {
    gen::blockInfo<gen::MemDistanceMeasure>(), gen::blockInfo<gen::MemLens>(),
    gen::blockInfo<gen::MemServiceMode>(),     gen::blockInfo<gen::MemExternalDevices>(),
    gen::blockInfo<gen::MemDiopter>(),         gen::blockInfo<gen::MemApp>(),
};

// handleEvent needs a case for each id listed here, or the notification ends as an unhandled-event
// warning.
constexpr uint32_t subscribedEvents[] = {
    gen::VarVxjAddDistanceValueChanged,
    gen::VarVxjAutoValueChanged,
    gen::VarVxjRequestPacketChanged,
};

void subscribeRangeFinderEvents(ServerConnection& connection)
{
    for (uint32_t id : subscribedEvents)
        connection.subscribe(Notify { id, 0, 0 });
}

const gen::BlockSet& initRangeFinderApp()
{
    StartupPlan plan;
    plan.blocks = programBlocks;
    plan.subscribe = subscribeRangeFinderEvents;
    plan.logLevelOffset = offsetof(gen::MemApp, AppRangeFinderLogLevel);
    return runStartup(plan);
}

// With no threshold to consult the dumps count as written, so logHex builds them rather than lose
// them.
bool debugDumpsWritten()
{
    return !logThreshold || *logThreshold <= DebugLight;
}

} // namespace

// The initialisers follow the member order: blocks runs the startup first, because distance and
// serviceMode are looked up in it and the body needs the connection.
RangeFinder::RangeFinder(const std::string& device)
    : blocks(initRangeFinderApp())
    , distance(blocks.get<gen::MemDistanceMeasure>())
    , serviceMode(blocks.get<gen::MemServiceMode>())
    , port(device.c_str(), baudrate, stopBits, parity, oddParity)
    , distanceProtocol([this](unsigned id, const unsigned char* data, unsigned char length) { sendItem(id, data, length); },
                       blocks)
{
    getServerConnection()->handler = this;
}

// The watch goes before its descriptor is closed, and the handler is cleared before the connection
// is, so no callback is left pointing at a dying object.
RangeFinder::~RangeFinder()
{
    portWatch.reset();
    port.close();
    if (ServerConnection* connection = getServerConnection())
        connection->handler = nullptr;
    closeServerConnection();
}

bool RangeFinder::start()
{
    if (!port.waitOpen())
        return false;
    watchPort();
    return true;
}

int RangeFinder::run()
{
    EventPoll& poll = *getEventPoll();
    // Armed once and not again in the loop, so the ticks rely on the timer repeating by itself.
    poll.setTimer(tickMs);
    int result;
    while ((result = poll.wait(-1)) != EventPoll::Quit) {
        if (result == EventPoll::TimerExpired)
            tick();
    }
    return result;
}

// A hung-up line comes first because it has no open descriptor to watch. If the self-test still
// runs after a reopen, the next readable report takes the port out again.
void RangeFinder::tick()
{
    if (hungUp)
        reopen();
    else if (leftToSelfTest && !serviceMode.ServiceModeSerialSelfTest) {
        LOG(LogLight, "Serial self-test over, reading %s again", port.device().c_str());
        leftToSelfTest = false;
        watchPort();
    }
    distanceProtocol.checkTimeout();
    distanceProtocol.sendFocusRange(distance.VxjDisplayMin, distance.VxjDisplayMax);
}

// The descriptor is asked for at each call, since a reopened port may have another one.
void RangeFinder::watchPort()
{
    portWatch = getEventPoll()->add(port.getFd(), this, EPOLLIN);
}

void RangeFinder::handleEvent(const Notify& record)
{
    switch (record.id) {
    case gen::VarVxjAddDistanceValueChanged:
        distanceProtocol.setMode(distance.VxjAddDistanceValue);
        break;
    case gen::VarVxjAutoValueChanged:
        distanceProtocol.setLaser(distance.VxjAutoValue);
        break;
    case gen::VarVxjRequestPacketChanged:
        // Our own reset comes back from the broker and finds the flag false.
        if (!distance.VxjRequestPacket)
            break;
        // Sent before the flag is reset, so whoever sees the reset knows the send was already
        // attempted.
        distanceProtocol.sendControl();
        setAndPost(distance.VxjRequestPacket, Notify { gen::VarVxjRequestPacketChanged, 0, 0 }, uint8_t(0));
        break;
    default:
        LOG(Warn, "Unhandled Event: %s", eventName(record));
        break;
    }
}

void RangeFinder::handleFdEvent(uint32_t kind)
{
    if (kind == EventPoll::HangUp) {
        closeHungUpPort();
        return;
    }
    if (kind != EventPoll::Readable)
        return;
    if (serviceMode.ServiceModeSerialSelfTest) {
        // The bytes are the self-test's; a descriptor left in the level-triggered loop would
        // wake it again at once, so it waits outside until the flag is cleared.
        LOG(LogLight, "Serial self-test running, leaving %s unread", port.device().c_str());
        portWatch.reset();
        leftToSelfTest = true;
        return;
    }
    receive();
}

void RangeFinder::receive()
{
    // One read may hold part of a frame or several; serialProtocol keeps the unfinished part
    // between calls. A count of zero or less decodes nothing.
    std::vector<uint8_t> buffer(readSize, 0);
    const int count = port.read(buffer);
    logHex("RX: Complete DMP-Data", buffer);
    for (int i = 0; i < count; ++i) {
        switch (serialProtocol.decode(buffer[size_t(i)], false)) {
        case SerialProtocol::CrcError:
            LOG_REPEATED(crcErrors, Error, "CRC Error");
            break;
        case SerialProtocol::StuffingError:
            LOG_REPEATED(stuffingErrors, Error, "Stuffing Error");
            break;
        case SerialProtocol::ReceiveError:
            LOG_REPEATED(receiveErrors, Error, "Receive Error. Receive Statemachine is restarting");
            break;
        case SerialProtocol::FrameComplete: {
            for (RepeatedFailure* failure : { &crcErrors, &stuffingErrors, &receiveErrors })
                LOG_REPEATED_END(*failure);
            std::vector<uint8_t> received;
            serialProtocol.readFrame(received);
            logHex("RX: DMP-Data", received);
            // At least one byte must stand before the CRC byte; a payload failing the check is
            // dropped without a log line here.
            if (received.size() >= 2 && checkPayloadCrc(received))
                parsePayload(received);
            break;
        }
        default:
            break;
        }
    }
}

// A hung-up line reports itself at every wait: it leaves the loop and is opened afresh once
// the device is back (a peer gone, an adapter unplugged).
void RangeFinder::closeHungUpPort()
{
    portWatch.reset();
    port.closeForReopen();
    hungUp = true;
    // reopen() watches the port itself; left set, this flag would make a later tick add it a
    // second time.
    leftToSelfTest = false;
    distanceProtocol.deviceLost();
    LOG_REPEATED(hangUps, Warn, "Serial port %s hung up; it is tried again on every tick", port.device().c_str());
}

// A failed attempt leaves hungUp set, which is what makes the next tick try again.
void RangeFinder::reopen()
{
    if (!port.reopen())
        return;
    hungUp = false;
    // A frame begun before the hang-up is not continued by the new line's bytes.
    serialProtocol.decode(0, true);
    LOG_REPEATED_RECOVERED(hangUps, LogLight, "Serial port %s open again", port.device().c_str());
    watchPort();
}

void RangeFinder::sendItem(unsigned id, const uint8_t* data, uint8_t length)
{
    std::vector<uint8_t> payload;
    if (!appendItem(id, data, length, payload)) {
        LOG(Error, "Message %u with %u data bytes does not fit an item", id, unsigned(length));
        return;
    }
    send(payload);
}

void RangeFinder::send(const std::vector<uint8_t>& payload)
{
    logHex("TX: DMP-Data", payload);
    std::vector<uint8_t> frame;
    // The limit is tested before the size is narrowed to 8 bits, where 256 would become 0.
    if (payload.size() > SerialProtocol::maxPayload
        || !SerialProtocol::encode(payload.data(), uint8_t(payload.size()), frame))
        return;
    logHex("TX: complete DMP-Data", frame);
    port.write(frame);
}

void RangeFinder::parsePayload(const std::vector<uint8_t>& received)
{
    // The id stays in its header position, unlike in sendItem: header 0x0062 is handed on as id
    // 0x0060 with length 2. Items ahead of a broken one have already been delivered.
    const bool whole = forEachItem(received, [this](const PayloadItem& item) {
        distanceProtocol.receive(item.header & ~payloaditems::lengthBits, item.data, item.length);
        distanceProtocol.checkTimeout();
    });
    if (!whole) {
        LOG_REPEATED_ALIKE(itemOverruns, Warn, "Item runs past the end of a payload of %zu bytes, dropped with the rest",
                           received.size() - 1);
    } else {
        LOG_REPEATED_END(itemOverruns);
    }
}

// The length, CRC byte included, is worked in ahead of the bytes. Running a CRC on over its own
// check byte leaves 0 for an intact payload.
bool RangeFinder::checkPayloadCrc(const std::vector<uint8_t>& received)
{
    const auto n = uint8_t(received.size());
    return crc8(crc8Update(crcStart, n), received.data(), n) == 0;
}

void RangeFinder::logHex(const char* label, const std::vector<uint8_t>& bytes)
{
    if (!debugDumpsWritten())
        return;
    std::string text;
    text.reserve(bytes.size() * 3);
    // Two digits, a space and the terminator.
    char digits[4];
    for (uint8_t byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x ", unsigned(byte));
        text += digits;
    }
    LOG(DebugLight, "%s: %s", label, text.c_str());
}
