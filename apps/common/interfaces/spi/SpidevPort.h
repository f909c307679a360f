#pragma once

// The kernel's spidev interface: read(2) for plain reads, SPI_IOC_MESSAGE for transfers.

#include "SpiPort.h"

#include <string>

class SpidevPort final : public SpiPort {
public:
    // Opens the node for reading and writing; check isOpen (errno tells why not).
    explicit SpidevPort(const std::string& path);
    ~SpidevPort() override;
    SpidevPort(const SpidevPort&) = delete;
    SpidevPort& operator=(const SpidevPort&) = delete;

    bool isOpen() const { return m_fd >= 0; }

    ssize_t read(uint8_t* data, size_t length) override;
    bool transfer(const SpiSettings& settings, const uint8_t* tx, uint8_t* rx, size_t length) override;
    bool write(const SpiSettings& settings, const uint8_t* tx, size_t length) override;

private:
    int m_fd { -1 };
};
