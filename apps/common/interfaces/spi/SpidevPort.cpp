/*
 * Passes each call straight to the spidev descriptor, leaving errno as the system call set it;
 * transfer() and write() share message() to build their single-message request.
 */
#include "SpidevPort.h"

#include <fcntl.h>
#include <linux/spi/spidev.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

spi_ioc_transfer message(const SpiSettings& settings, const uint8_t* tx, uint8_t* rx, size_t length)
{
    // Zeroed so that the fields not set here, such as delay and chip-select change, ask for
    // nothing special.
    spi_ioc_transfer transfer {};
    transfer.tx_buf = reinterpret_cast<uintptr_t>(tx);
    transfer.rx_buf = reinterpret_cast<uintptr_t>(rx);
    transfer.len = uint32_t(length);
    transfer.speed_hz = settings.speedHz;
    transfer.bits_per_word = settings.bitsPerWord;
    return transfer;
}

} // namespace

SpidevPort::SpidevPort(const std::string& path)
    : m_fd(::open(path.c_str(), O_RDWR | O_CLOEXEC))
{
}

SpidevPort::~SpidevPort()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

ssize_t SpidevPort::read(uint8_t* data, size_t length)
{
    return ::read(m_fd, data, length);
}

bool SpidevPort::transfer(const SpiSettings& settings, const uint8_t* tx, uint8_t* rx, size_t length)
{
    spi_ioc_transfer transfer = message(settings, tx, rx, length);
    // Success returns the byte count, so the test is for non-negative, not zero.
    return ::ioctl(m_fd, SPI_IOC_MESSAGE(1), &transfer) >= 0;
}

bool SpidevPort::write(const SpiSettings& settings, const uint8_t* tx, size_t length)
{
    // With a null receive buffer, spidev discards the incoming bytes.
    spi_ioc_transfer transfer = message(settings, tx, nullptr, length);
    return ::ioctl(m_fd, SPI_IOC_MESSAGE(1), &transfer) >= 0;
}
