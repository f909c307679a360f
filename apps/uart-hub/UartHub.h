#pragma once

// The serial manager: powers the add-on UART's module, opens the port at 115200 8N1, steps
// the overlay add-on on it after every wait of the loop, turns lens and camera events into
// overlay views, and runs the loopback self-test on a service request.

#include "AddonLogLines.h"
#include "EventPoll.h"
#include "Gpio.h"
#include "Overlay.h"
#include "SerialPort.h"
#include "SerialSelfTest.h"
#include "ServerConnection.h"

#include "gen/BlockSet.h"
#include "gen/Blocks.h"

#include <cstdint>
#include <memory>

class UartHub final : public ServerConnection::EventHandler, public EventPoll::Callback {
public:
    static constexpr int firstWaitMs = 100;
    static constexpr int idleWaitMs = 20;
    static constexpr int selfTestWaitMs = 200;
    static constexpr int targetBaud = 230400;
    // The room of the line's output path that a pass may fill, less what is still queued.
    static constexpr uint32_t outputRoom = 4096;
    static constexpr size_t readSize = 4096;

    // Opens the blocks, connects, subscribes and takes the module-enable line (low).
    explicit UartHub(const char* device);
    ~UartHub();
    UartHub(const UartHub&) = delete;
    UartHub& operator=(const UartHub&) = delete;

    // Switches the module on and waits for the port; false when it never opened.
    bool start();
    // Wires and primes the overlay, then runs the loop until SIGINT or SIGTERM.
    void doWork();

    void handleEvent(const Notify& record) override;
    void handleFdEvent(uint32_t kind) override;

    // The write budget of a pass for this many queued bytes (-1: the count is unknown).
    static uint32_t writeBudget(int queued);

private:
    void processEvent(const Notify& record);
    bool isMetric() const;
    // A camera is there and gave the value (0 is none).
    bool cameraReports(float value) const;
    void readSerial();
    int writeLine(const char* data, unsigned count);
    void setBaud(int baud);
    void rebuildFocusScale(bool metric);
    void rebuildIrisScale();
    void updateCtmState();
    void updateFocusAssistDistance();
    void closeHungUpPort();
    void reopen();
    void watchPort();
    void measurePass(int64_t sinceLastTurnNs, int64_t now);

    SerialPort port;
    const gen::BlockSet& blocks;
    SerialSelfTest selfTest;
    Overlay overlay;
    int focusAssistId = -1;
    int waitTimeoutMs = -1;
    std::unique_ptr<GpioChip> gpioChip;
    std::unique_ptr<GpioLine> moduleEnableLine;
    EventPoll::Watch portWatch;
    bool hungUp = false;
    // A failing read logs its reason once until the next good one.
    bool readFailing = false;
    // The longest time between two turns of the add-on: over the whole run (logged at the end)
    // and over the current second (logged at DebugLight each second).
    int64_t longestPassNs = 0;
    int64_t secondLongestNs = 0;
    int64_t secondStart = 0;
    AddonLogLines addonLines;
    // A line that hangs up and comes back over and over.
    RepeatedFailure hangUps;
};
