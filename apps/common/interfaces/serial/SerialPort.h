#pragma once

// A UART in raw 8-bit mode at any speed (termios2 with BOTHER), opened through DelayedOpen.
// No buffering, framing or polling: the owner adds getFd() to its loop and reads once per
// readable report. Set-up failures are exceptions (logged first); reads and writes report
// through their results and never throw.

#include "DelayedOpen.h"

#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include <vector>

class SerialPort : public DelayedOpen {
public:
    // stopBits 2 gives two stop bits, any other value one; oddParity counts only with parity.
    // Opens nothing.
    SerialPort(const char* device, int baudrate, uint8_t stopBits, bool parity, bool oddParity);
    ~SerialPort() override;

    // Opens and configures the device; throws on failure and leaves the port closed then.
    void openPort();
    // Applies the stored line settings to the open descriptor; throws on failure.
    void configure();
    // Stores the rate, then re-programs the open line in place (throws while closed; a later
    // open applies the stored rate).
    void setBaudrate(int baudrate);
    // The system close's result, or the old negative descriptor; the DelayedOpen state stays,
    // so opening again takes restart() first.
    int close();
    // After a hang-up: closed, with a fresh opening window for reopen().
    void closeForReopen();
    // One attempt to open the port again, made only while its node exists, so a device away
    // for long costs no open attempt (and no log line) per try; true when open.
    bool reopen();

    // One read of up to buffer.size() bytes (the vector keeps its size): the count, 0 or -1;
    // 0 while closed.
    int read(std::vector<uint8_t>& buffer);
    ssize_t readRaw(void* buffer, size_t size);
    // One write of the whole vector; true only when all of it went (nothing is retried).
    bool write(const std::vector<uint8_t>& data);
    ssize_t writeRaw(const void* data, size_t size);

    int getFd() const { return m_fd; }
    // The speed the driver reported after the last configure, or the one asked for before.
    int getBaudrate() const { return m_baudrate; }

protected:
    // The DelayedOpen hook: openPort() with every exception turned into false.
    bool openDevice() override;

private:
    int m_fd { -1 };
    int m_baudrate;
    uint8_t m_stopBits;
    bool m_parity;
    bool m_oddParity;
};
