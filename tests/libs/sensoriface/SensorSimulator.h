#pragma once

// The sensor simulator (tests/peers/sensorsim.py) as a process of its own, serving the SPI
// nodes under a root; stopped with the object.

#include <string>
#include <sys/types.h>

namespace sensortest {

class SensorSimulator {
public:
    // Returns once every socket of the simulator listens.
    explicit SensorSimulator(const std::string& root);
    ~SensorSimulator();
    SensorSimulator(const SensorSimulator&) = delete;
    SensorSimulator& operator=(const SensorSimulator&) = delete;

    // One control request ("knob <angle>", "magnet <mm>", ...); the reply text.
    std::string request(const std::string& text);

private:
    pid_t m_pid { -1 };
    int m_stdin { -1 };
    int m_control { -1 };
};

} // namespace sensortest
