#pragma once

// What the sensor tests share. Every test program runs under the test root (TestRoot.h) with
// the hardware-information record's devices (BoardInfoDevices.h), where the calibrations
// live, and a log file the tests read back. SensorSim starts the
// sensor simulator (tests/peers/sensorsim.py) on that root.

#include "BoardInfoDevices.h"
#include "SensorSimulator.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <sys/types.h>

namespace sensortest {

using boardtest::LogMark;
using boardtest::root;

// Fresh, all-zero hardware information: every sensor uncalibrated.
void resetBoardInfo();
// Stores "name=value" pairs in the hardware-information record.
void storeCalibration(std::initializer_list<std::string> assignments);
std::string storedText(const std::string& field);
uint32_t storedNumber(const std::string& field);

// The simulator as a process of its own, serving the SPI nodes under root(); stopped with
// the object.
class SensorSim {
public:
    SensorSim();

    // One control request; the reply text ("ok ..."). Fails the test on "error ...".
    std::string request(const std::string& text);
    // The value of an "ok <value>" reply.
    long long number(const std::string& text);

private:
    SensorSimulator m_simulator;
};

} // namespace sensortest
