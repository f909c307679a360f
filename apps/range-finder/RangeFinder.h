#pragma once

// The depth measurement: the outside distance-measuring device on a serial line, framed by
// SerialProtocol, its messages handed to the distance-measure protocol, which writes the Vxj
// variables of MemDistanceMeasure. Three control variables become control commands, and
// every 500 ms the display range goes out as the focus range.

#include "DistanceMeasureProtocol.h"
#include "EventPoll.h"
#include "RepeatedFailure.h"
#include "SerialPort.h"
#include "SerialProtocol.h"
#include "ServerConnection.h"

#include "gen/Blocks.h"

#include <cstdint>
#include <string>
#include <vector>

class RangeFinder final : public ServerConnection::EventHandler, public EventPoll::Callback {
public:
    static constexpr int tickMs = 500;
    // One readable report reads at most this much; a burst is taken by the next reports.
    static constexpr size_t readSize = 128;

    // Opens the program's blocks, connects to the broker and subscribes; opens no port yet.
    explicit RangeFinder(const std::string& device);
    ~RangeFinder();
    RangeFinder(const RangeFinder&) = delete;
    RangeFinder& operator=(const RangeFinder&) = delete;

    // Waits for the port (the opener's retry span) and adds it to the loop; false when it
    // never opened.
    bool start();
    // The loop, until SIGINT or SIGTERM; returns the loop's last result.
    int run();

    void handleEvent(const Notify& record) override;
    void handleFdEvent(uint32_t kind) override;

    // One item (id without the length bits) as one frame to the device.
    void sendItem(unsigned id, const uint8_t* data, uint8_t length);
    void send(const std::vector<uint8_t>& payload);
    // A received payload with its CRC byte at the end, item by item to the protocol.
    void parsePayload(const std::vector<uint8_t>& received);
    static bool checkPayloadCrc(const std::vector<uint8_t>& received);
    // The bytes as hexadecimal at DebugLight; nothing is built when that line is not written.
    static void logHex(const char* label, const std::vector<uint8_t>& bytes);

private:
    void tick();
    void receive();
    void watchPort();
    void closeHungUpPort();
    void reopen();

    const gen::BlockSet& blocks;
    gen::MemDistanceMeasure& distance;
    const gen::MemServiceMode& serviceMode;
    SerialPort port;
    SerialProtocol serialProtocol;
    DistanceMeasureProtocol distanceProtocol;
    EventPoll::Watch portWatch;
    // The port is out of the loop while the serial manager's self-test has the line.
    bool leftToSelfTest { false };
    // The line hung up; it is closed and tried again on the ticks.
    bool hungUp { false };
    // After a length error every byte up to the next start is one more; a device sending bad
    // frames gives one broken frame after the other. Each kind is counted on its own, so
    // alternating ones do not end each other's run; an intact frame ends them all.
    RepeatedFailure receiveErrors;
    RepeatedFailure crcErrors;
    RepeatedFailure stuffingErrors;
    // Payloads whose last item runs past their end, whatever their length.
    RepeatedFailure itemOverruns;
    // A line that hangs up and comes back over and over.
    RepeatedFailure hangUps;
};
