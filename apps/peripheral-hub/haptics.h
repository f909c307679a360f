#pragma once

// The vibration motor: single rumble pulses of a given strength and length, never one over
// a pulse still running; the driver's auto-calibration run step by step, its result stored
// in the hardware-information record; and the stored calibration written back at start.
// A driver that appears late is retried; one that keeps failing is given up.

#include "DelayedOpen.h"
#include "HapticDevice.h"

#include <cstdint>
#include <linux/input.h>
#include <memory>
#include <string>

class Haptics final : public DelayedOpen {
public:
    explicit Haptics(Clock& clock = systemClock());
    ~Haptics() override;

    // Both nodes closed; the next upload makes a new effect.
    void close();
    // Upload of the effect with strength in percent and length in seconds; throws on failure.
    void setEffect(int amplitude, float length);
    // One play of the uploaded effect; throws on failure.
    void play();
    // One pulse, at most three attempts; skipped while the last pulse (plus 100 ms) runs.
    void vibrate(int amplitude, float length);
    // A failure of the driver: logged, counted, and the device opened again by the retry
    // logic, until the 42nd, after which it stays closed.
    void fail(const char* text);
    // One step of the auto-calibration; true while it goes on. The label tells the user.
    bool calibrateStep(std::string& label);
    // Writes the stored calibration to the driver; true when the driver is open and took it.
    bool restoreCalibration();

    bool isOpen() const { return m_device != nullptr; }
    int calibrationState() const { return m_calibrationState; }
    int failures() const { return m_failures; }

protected:
    bool openDevice() override;

private:
    Clock& m_clock;
    int m_calibrationState { 0 };
    std::unique_ptr<HapticDevice> m_device;
    uint8_t m_failures { 0 };
    bool m_givenUp { false };
    ff_effect m_effect {};
    int64_t m_lastPlay { 0 };
};
