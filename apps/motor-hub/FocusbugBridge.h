#pragma once

// The distance-measuring device on the motor bus, linked to the distance variables: its fields
// polled every 200 ms, the ZVJ and focus demands fed to two bus channels, and the GUI's
// setting requests sent to it as commands. Everything goes to the first distance device the
// motor-bus core knows.

#include "LensState.h"
#include "MovingAverage.h"

#include "gen/Blocks.h"

class FocusbugBridge {
public:
    // The bridge reads and writes MemDistanceMeasure, MemPersistent and MemDynamic of the
    // program's blocks; a missing one is an error.
    explicit FocusbugBridge(const gen::BlockSet& blocks);

    // Feeds the two channels; called on every tick while channel A exists.
    void publishChannels();
    // Mirrors the device into shared memory and keeps the channels as the slider wants them.
    void poll();
    // The device is gone: channels removed and the distance state cleared, once.
    void disconnect();
    // A setting request of the GUI (an event id) as a command to the device.
    void handleEvent(int eventId);
    // Without any distance device the one-shot requests (commit, clear) are taken back unsent,
    // so that the next one is a change again; the settings stay as the GUI wrote them.
    void takeBackRequest(int eventId);
    void setCtmDistance(float metres);

    int channelA { -1 };
    int channelB { -1 };

    // Samples each distance average keeps; a longer damping counts as this long.
    static constexpr unsigned AverageLength = 25;

private:
    void send(uint16_t code, uint32_t value);
    void sendFloat(uint16_t code, float value);
    void removeChannels();
    void pollDistances();
    void pollSettings();

    const gen::BlockSet& m_blocks;
    Calculations::LensState m_calculations;
    MovingAverage m_first { AverageLength };
    MovingAverage m_second { AverageLength };
};
