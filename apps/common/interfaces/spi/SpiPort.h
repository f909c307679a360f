#pragma once

// One SPI device as the sensors use it: plain reads (the knob's angle sensor clocks out its
// angle on every read) and full-duplex transfers (the magnetometers' command protocol).
// On the device it is the kernel's spidev node; under a root a unix socket at the node's
// path selects the host stand-in (HostSpiPort.h), served by a sensor simulator. Callers never
// know which one they have.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include <sys/types.h>

// What every transfer carries besides its bytes.
struct SpiSettings {
    uint32_t speedHz { 1000000 };
    uint8_t bitsPerWord { 8 };
};

class SpiPort {
public:
    virtual ~SpiPort() = default;

    // Bytes read into data, or -1 with errno set.
    virtual ssize_t read(uint8_t* data, size_t length) = 0;
    // One full-duplex transfer: rx receives as many bytes as tx sends. False with errno set.
    virtual bool transfer(const SpiSettings& settings, const uint8_t* tx, uint8_t* rx, size_t length) = 0;
    // A transfer that discards what comes back. False with errno set.
    virtual bool write(const SpiSettings& settings, const uint8_t* tx, size_t length) = 0;
};

// Opens the device at a fixed path ("/dev/spidev0.0", joined to HU_ROOT here). Null with
// errno set when it cannot be opened.
std::unique_ptr<SpiPort> openSpiPort(std::string_view fixedPath);
