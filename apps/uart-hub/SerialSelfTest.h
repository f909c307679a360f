#pragma once

// The loopback test of the add-on UART on request of ServiceModeSerialSelfTest: five bytes out,
// the same five expected back in the first read, the verdict in MemServiceMode and the
// request flag cleared. No answer within 1000 ms is a failure.

#include "SerialPort.h"

#include "gen/BlockSet.h"
#include "gen/Blocks.h"

#include <cstdint>
#include <vector>

class SerialSelfTest {
public:
    static constexpr int timeoutMs = 1000;

    // The blocks are looked up on use: the set is filled after construction.
    SerialSelfTest(SerialPort& port, const gen::BlockSet& blocks);

    void start();
    // True while a test is under way; ends it as failed once the time is up.
    bool checkTimeout();
    // Judges the first readable data after a start.
    void checkReply();

    bool isRunning() const { return running; }

private:
    gen::MemServiceMode& serviceMode() const;
    void verdict(bool working);
    void clearRequest();

    SerialPort* port;
    const gen::BlockSet& blocks;
    bool running = false;
    int64_t startTime = 0;
    const std::vector<uint8_t> pattern { 0xFF, 0x2A, 0xAA, 0xCC, 0x00 };
};
