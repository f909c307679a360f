#pragma once

// What the sensor tests share. Every test program runs under the temporary root of the
// hardware-information tests (TestRoot.h): stand-ins of /dev/mem and the eMMC for the record
// where the calibrations live, and a log file the tests read back. SensorSim starts the
// sensor simulator (tests/peers/sensorsim.py) on that root.

#include "SensorSimulator.h"
#include "TestRoot.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <sys/types.h>

namespace sensortest {

using testroot::LogMark;
using testroot::root;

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
