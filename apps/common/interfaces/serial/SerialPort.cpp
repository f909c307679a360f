/*
 * Opens a tty and programs it by reading, changing and writing back its termios2 settings.
 * DelayedOpen's hook openDevice() runs openPort(), which opens the descriptor and then calls
 * configure(). The methods share m_fd, where a negative value means closed. After a hang-up,
 * closeForReopen() comes first, and reopen() can then be called until it returns true.
 */
#include "SerialPort.h"
#include "SerialLine.h"

#include "Log.h"

#include <asm/termbits.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Translations that would alter received bytes: ISTRIP, for one, clears bit 7 and would turn 0xA4
// into 0x24.
constexpr tcflag_t keptOutOfInput = IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL;
// Frames carry every byte value: with software flow control on, the tty would swallow 0x11
// and 0x13 from the line and a received 0x13 would stop our own transmitter.
constexpr tcflag_t softwareFlowControl = IXON | IXOFF | IXANY;
// ICANON would hold input back until a line ends, and ISIG would turn bytes such as 0x03 into
// signals.
constexpr tcflag_t lineProcessing = ISIG | ICANON | ECHO | ECHOE;

} // namespace

SerialPort::SerialPort(const char* device, int baudrate, uint8_t stopBits, bool parity, bool oddParity)
    : DelayedOpen(device)
    , m_baudrate(baudrate)
    , m_stopBits(stopBits)
    , m_parity(parity)
    , m_oddParity(oddParity)
{
}

SerialPort::~SerialPort()
{
    close();
}

bool SerialPort::openDevice()
{
    try {
        openPort();
        return true;
    } catch (...) {
        // Already in the log.
        return false;
    }
}

void SerialPort::openPort()
{
    if (m_fd >= 0)
        RAISE_ERROR("Serial port is already open");
    m_fd = openSerialLine(device().c_str(), O_DSYNC);
    if (m_fd < 0)
        THROW_SYSTEM_ERROR("Error opening serial port");
    try {
        configure();
    } catch (...) {
        // A failed attempt leaves the port closed, so the next one can open it afresh.
        const int saved = errno;
        close();
        errno = saved;
        throw;
    }
}

void SerialPort::configure()
{
    if (m_fd < 0)
        RAISE_ERROR("Serial port is not open");
    termios2 line {};
    if (::ioctl(m_fd, TCGETS2, &line) < 0)
        THROW_SYSTEM_ERROR("Error in retrieving serial attributes");

    line.c_iflag &= ~(keptOutOfInput | softwareFlowControl | INPCK);
    if (m_parity)
        line.c_iflag |= INPCK;
    line.c_oflag = 0;
    line.c_lflag &= ~lineProcessing;

    // The speed field is cleared first because BOTHER is a value within it; BOTHER makes the
    // kernel take the rate from c_ispeed and c_ospeed. CS8 sets both size bits, so CSIZE needs no
    // clearing.
    line.c_cflag &= ~CBAUD;
    line.c_cflag |= BOTHER | CS8;
    if (m_stopBits == 2)
        line.c_cflag |= CSTOPB;
    else
        line.c_cflag &= ~CSTOPB;
    if (!m_parity)
        line.c_cflag &= ~PARENB;
    else if (m_oddParity)
        line.c_cflag |= PARENB | PARODD;
    else
        line.c_cflag = (line.c_cflag & ~PARODD) | PARENB;
    line.c_ispeed = speed_t(m_baudrate);
    line.c_ospeed = speed_t(m_baudrate);

    if (::ioctl(m_fd, TCSETS2, &line) < 0)
        THROW_SYSTEM_ERROR("Error in setting serial attributes");
    if (::ioctl(m_fd, TCGETS2, &line) < 0)
        LOG(Warn, "Error in reading back serial attributes: %s", std::strerror(errno));
    if (speed_t(m_baudrate) != line.c_ispeed)
        LOG(Warn, "Speed mismatch, should be %i, but is %i", m_baudrate, int(line.c_ispeed));
    // The driver's rate replaces the requested one: if 115200 comes back as 115384, later calls of
    // configure() ask for 115384.
    m_baudrate = int(line.c_ispeed);
}

void SerialPort::setBaudrate(int baudrate)
{
    m_baudrate = baudrate;
    configure();
}

int SerialPort::close()
{
    const int old = m_fd;
    // Forgotten before the system close, so a repeated close(), such as the destructor's, cannot
    // close a number that has since been reused.
    m_fd = -1;
    return old >= 0 ? ::close(old) : old;
}

void SerialPort::closeForReopen()
{
    close();
    restart();
}

bool SerialPort::reopen()
{
    struct stat node {};
    if (stat(device().c_str(), &node) != 0)
        return false;
    if (isFailed())
        restart();
    return tryOpen();
}

int SerialPort::read(std::vector<uint8_t>& buffer)
{
    if (m_fd < 0)
        return 0;
    return int(::read(m_fd, buffer.data(), buffer.size()));
}

ssize_t SerialPort::readRaw(void* buffer, size_t size)
{
    return ::read(m_fd, buffer, size);
}

bool SerialPort::write(const std::vector<uint8_t>& data)
{
    if (m_fd < 0)
        return false;
    // A short write is false too, although its first bytes have gone out, so resending the vector
    // would repeat them.
    return ::write(m_fd, data.data(), data.size()) == ssize_t(data.size());
}

ssize_t SerialPort::writeRaw(const void* data, size_t size)
{
    return ::write(m_fd, data, size);
}
