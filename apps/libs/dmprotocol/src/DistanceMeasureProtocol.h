#pragma once

// The message set of the scanning distance-measuring device: its distances, amplitudes and
// scan points go into the Vxj variables of MemDistanceMeasure, and the unit's two commands
// (control byte, focus range) go out through the owner's send function. No I/O of its own:
// the owner feeds every received message in and calls checkTimeout after each and on its tick.
//
// It works on MemDistanceMeasure and MemLens of the program's blocks, whose focus tables give
// the positions. Writers need the program's broker connection.

#include "LensState.h"

#include "gen/Blocks.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

class DistanceMeasureProtocol {
public:
    using SendFunction = std::function<void(unsigned message, const unsigned char* data, unsigned char length)>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr unsigned controlMessage = 0x36A;
    static constexpr unsigned focusRangeMessage = 0x36B;
    static constexpr unsigned infoPackageWord = 0x8D40;
    static constexpr unsigned amplitudeWord = 0x8D60;
    static constexpr unsigned coordinatesWord = 0x8D80;
    static constexpr unsigned measuredDistanceWord = 0x8DE0;
    static constexpr int pointCapacity = 128;
    static constexpr std::chrono::milliseconds staleAfter { 500 };

    // The clock is the steady clock unless a test gives its own.
    DistanceMeasureProtocol(SendFunction send, const gen::BlockSet& blocks, Clock clock = {});

    void setMode(bool on);
    void setLaser(bool on);
    void sendControl();
    // Near and far as normalised focus positions; nothing goes out without an active metric
    // focus table or where it gives no distance.
    void sendFocusRange(float nearPosition, float farPosition);

    // True for the device's four messages, whatever their content.
    bool receive(unsigned word, const unsigned char* data, unsigned length);
    // Clears the published points once no coordinates came for more than 500 ms, and the
    // distance once none came for as long; the owner calls it on its tick too, so a device
    // that stops sending leaves neither standing.
    void checkTimeout();
    // The device is gone: neither its distance nor its points stand any longer.
    void deviceLost();

private:
    void receiveInfoPackage(const unsigned char* data, unsigned length);
    void receiveAmplitude(const unsigned char* data, unsigned length);
    void receiveMeasuredDistance(const unsigned char* data, unsigned length);
    void receiveCoordinates(const unsigned char* data, unsigned length);
    void storeList(const gen::VxjCoordinates* points, size_t count);

    SendFunction m_send;
    gen::MemDistanceMeasure& m_block;
    const gen::MemLens& m_lens;
    Calculations::LensState m_calculations;
    Clock m_clock;
    uint8_t m_control { 0 };
    gen::VxjCoordinates m_points[pointCapacity] {};
    // Up to 128: wider than a byte, so the last point cannot wrap the count negative.
    int m_pointCount { 0 };
    uint8_t m_frame { 0 };
    uint8_t m_part { 0 };
    std::chrono::steady_clock::time_point m_lastCoordinates {};
    bool m_coordinatesSeen { false };
    std::chrono::steady_clock::time_point m_lastDistance {};
    bool m_distanceSeen { false };
};
