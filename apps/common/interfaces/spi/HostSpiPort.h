#pragma once

// The host's stand-in for a spidev node: a client of a sensor simulator that listens on a
// unix SOCK_SEQPACKET socket at the node's path under HU_ROOT (tests/peers/sensorsim.py).
//
// One record per request, one record per reply, all integers little-endian:
//   request  u8 op (1 read, 2 transfer, 3 write), u8 bits per word (0 for read), 2 zero bytes,
//            u32 sequence, u32 speed in Hz, u32 length, then for transfer and write the length
//            bytes sent (a word wider than 8 bits takes two bytes, low byte first)
//   reply    u32 sequence, i32 result (bytes, or a negative errno), then for read the bytes
//            read and for transfer the length bytes received
// The simulator answers each request at once. A reply that has not come within replyTimeoutMs
// fails the call with ETIMEDOUT, so a dead simulator costs one bounded wait and never hangs
// the caller's loop; a reply that comes later is recognised by its sequence and dropped.

#include "SpiPort.h"

#include <string>

class HostSpiPort final : public SpiPort {
public:
    static constexpr size_t maxLength = 4096;
    static constexpr int replyTimeoutMs = 500;

    enum Op : uint8_t { Read = 1, Transfer = 2, Write = 3 };

    // Connects to the simulator; check isOpen (errno tells why not).
    explicit HostSpiPort(const std::string& socketPath);
    ~HostSpiPort() override;
    HostSpiPort(const HostSpiPort&) = delete;
    HostSpiPort& operator=(const HostSpiPort&) = delete;

    bool isOpen() const { return m_fd >= 0; }

    ssize_t read(uint8_t* data, size_t length) override;
    bool transfer(const SpiSettings& settings, const uint8_t* tx, uint8_t* rx, size_t length) override;
    bool write(const SpiSettings& settings, const uint8_t* tx, size_t length) override;

    // True when the path is a unix socket, the form a simulated device takes.
    static bool isSimulated(const std::string& path);

private:
    // The result the simulator gave (bytes or -errno), or -errno of a local failure; the
    // reply's payload, up to capacity bytes, lands in rx.
    ssize_t exchange(Op op, const SpiSettings& settings, const uint8_t* tx, size_t length, uint8_t* rx, size_t capacity);

    int m_fd { -1 };
    uint32_t m_sequence { 0 };
};
