#pragma once

// The haptic driver's kernel nodes: effects through the input layer's force-feedback
// requests, the calibration through the driver's own requests on its control device.

#include "HapticDevice.h"

class Drv260xDevice final : public HapticDevice {
public:
    // Takes both descriptors and closes them.
    Drv260xDevice(int inputFd, int driverFd);
    ~Drv260xDevice() override;
    Drv260xDevice(const Drv260xDevice&) = delete;
    Drv260xDevice& operator=(const Drv260xDevice&) = delete;

    bool upload(ff_effect& effect) override;
    bool play(int16_t effectId) override;
    bool startCalibration() override;
    bool calibrationRunning(bool& running) override;
    bool readCalibration(Calibration& result) override;
    bool writeCalibration(const Calibration& stored) override;

private:
    int m_input { -1 };
    int m_driver { -1 };
};
