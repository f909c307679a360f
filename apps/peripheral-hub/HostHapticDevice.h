#pragma once

// The host's stand-in for the haptic driver: both nodes are regular files under the root.
// The input node gets one line per upload ("effect <id> <strong magnitude> <length ms>") and
// per play ("play <id>"). The driver node tells what the driver reports for a calibration,
// in lines a test writes: "busy <n>" (the status reads busy n times after the start) and
// "result <failed> <gain> <compensation> <back-EMF>"; each calibration written back is
// appended as "write 0 <gain> <compensation> <back-EMF>".

#include "HapticDevice.h"

#include <string>

class HostHapticDevice final : public HapticDevice {
public:
    HostHapticDevice(std::string inputFile, std::string driverFile);

    bool upload(ff_effect& effect) override;
    bool play(int16_t effectId) override;
    bool startCalibration() override;
    bool calibrationRunning(bool& running) override;
    bool readCalibration(Calibration& result) override;
    bool writeCalibration(const Calibration& stored) override;

    // True when the node is a regular file, the form the host's nodes take.
    static bool isHostNode(const std::string& path);

private:
    bool append(const std::string& file, const std::string& line);
    // The last line of the driver file that starts with the key, without it; empty if none.
    std::string driverLine(const std::string& key);

    std::string m_input;
    std::string m_driver;
    int16_t m_nextId { 0 };
    int m_busyLeft { 0 };
};
