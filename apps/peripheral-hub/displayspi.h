#pragma once

// The display panel's power, switched through its register interface on an SPI device: one
// 4-byte frame {0x70, register, 0x72, value} per register, in the panel's power-up or
// power-down order with its waits. A device that may appear late (DelayedOpen).

#include "DelayedOpen.h"

#include <cstdint>
#include <memory>
#include <string>

class SpiPort;

class DisplaySpi final : public DelayedOpen {
public:
    explicit DisplaySpi(const std::string& device, Clock& clock = systemClock());
    ~DisplaySpi() override;

    bool writeRegister(uint8_t reg, uint8_t value);
    void setDisplay(bool on);

protected:
    bool openDevice() override;

private:
    Clock& m_clock;
    std::unique_ptr<SpiPort> m_port;
};
