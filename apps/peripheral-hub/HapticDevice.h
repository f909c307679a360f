#pragma once

// The vibration motor's driver as the kernel offers it twice: a force-feedback input device
// that uploads and plays rumble effects, and the driver's own control device for the
// actuator's auto-calibration. On the device both are the kernel's nodes (Drv260xDevice);
// under a root, an input node that is a regular file selects the host stand-in
// (HostHapticDevice). Callers never know which they have.

#include <array>
#include <cstdint>
#include <linux/input.h>
#include <memory>

class HapticDevice {
public:
    // {failed flag or 0, BEMF gain, compensation, back-EMF}.
    using Calibration = std::array<uint8_t, 4>;

    virtual ~HapticDevice() = default;

    // Each returns false with errno set when the request failed.
    // Uploads the effect; a new one (id -1) gets its id filled in.
    virtual bool upload(ff_effect& effect) = 0;
    virtual bool play(int16_t effectId) = 0;
    virtual bool startCalibration() = 0;
    virtual bool calibrationRunning(bool& running) = 0;
    virtual bool readCalibration(Calibration& result) = 0;
    virtual bool writeCalibration(const Calibration& stored) = 0;
};

// Opens the input node, then the driver's node (fixed paths, joined with the root here).
// Null with errno set when either cannot be opened.
std::unique_ptr<HapticDevice> openHapticDevice(const char* inputNode, const char* driverNode);
