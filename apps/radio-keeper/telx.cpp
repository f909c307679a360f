#include "telx.h"

#include "Log.h"
#include "SerialLine.h"

#include <asm/termbits.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr uint8_t frameStart = 0xF3;
constexpr uint8_t payloadStart = 0xF0;
constexpr uint8_t frameEnd = 0xF1;
constexpr uint8_t escape = 0xF2;
constexpr int openSpeed = 288000;
constexpr int readChunk = 256;
// How many answer bytes a rejection report lists.
constexpr int reportedBytes = 50;

bool isControl(uint8_t byte) { return (byte & 0xFC) == 0xF0; }

// Raw 8-bit line without parity at `speed`, the other control bits as the device had them.
int applyLineSettings(int fd, int speed)
{
    termios2 line {};
    ::ioctl(fd, TCGETS2, &line);
    line.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | INPCK | ISTRIP | INLCR | ICRNL | IXON);
    line.c_oflag = 0;
    line.c_cflag &= ~tcflag_t(CBAUD | PARENB | CSIZE);
    line.c_cflag |= BOTHER | CS8;
    line.c_lflag &= ~tcflag_t(ISIG | ICANON | ECHO | ECHONL | IEXTEN);
    line.c_ispeed = speed_t(speed);
    line.c_ospeed = speed_t(speed);
    return ::ioctl(fd, TCSETS2, &line);
}

} // namespace

void pauseMs(int ms)
{
    timespec left { ms / 1000, long(ms % 1000) * 1000000L };
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

LineHandle::LineHandle(LineHandle&& other) noexcept
    : m_chip(other.m_chip)
    , m_offset(other.m_offset)
    , m_line(std::move(other.m_line))
{
    other.m_chip = nullptr;
}

LineHandle& LineHandle::operator=(LineHandle&& other) noexcept
{
    if (this != &other) {
        m_line = std::move(other.m_line);
        m_chip = other.m_chip;
        m_offset = other.m_offset;
        other.m_chip = nullptr;
    }
    return *this;
}

void printHex(const char* label, const void* data, int length)
{
    std::printf("%s:", label);
    for (int i = 0; i < length; ++i)
        std::printf(" %02x", static_cast<const uint8_t*>(data)[i]);
    std::printf("\n");
}

bool Telx::versionAcceptable = true;

Telx::Telx(EventPoll* poll, const gen::BlockSet& blocks, const char* path, LineHandle hop, LineHandle commandData,
           GpioLine* moduleEnable)
    : ModemDevice(blocks, path)
    , hopLine(std::move(hop))
    , commandDataLine(std::move(commandData))
    , moduleEnableLine(moduleEnable)
    , eventPoll(poll)
{
    rxRing.capacity = ringCapacity;
    rxRing.storage = new uint8_t[ringCapacity];
}

Telx::~Telx()
{
    Telx::close();
    if (!rxRing.externalStorage)
        delete[] rxRing.storage;
    rxRing.storage = nullptr;
    // CommandData before HOP, then the base publishes Unknown.
    commandDataLine = LineHandle();
    hopLine = LineHandle();
}

// ---- Link ------------------------------------------------------------------------------------

bool Telx::open()
{
    fd = openSerialLine(devicePath.c_str());
    if (fd < 0) {
        LOG(Error, "Could not open device %s", devicePath.c_str());
        return false;
    }
    applyLineSettings(fd, openSpeed);
    // A second open of the same driver finds its lines taken, as the kernel would say.
    std::unique_ptr<GpioLine> hop;
    if (hopLine.empty())
        errno = ENODEV;
    else if (hopLine.line())
        errno = EBUSY;
    else
        hop = hopLine.chip()->requestBothEdges(hopLine.offset(), "TELX", false);
    if (!hop)
        THROW_SYSTEM_ERROR("gpiod_line_event_request_rising_or_falling");
    hopLine.setLine(std::move(hop));
    std::unique_ptr<GpioLine> commandData;
    if (commandDataLine.empty())
        errno = ENODEV;
    else if (commandDataLine.line())
        errno = EBUSY;
    else
        commandData = commandDataLine.chip()->requestOutput(commandDataLine.offset(), "TELX", 0, true);
    if (!commandData)
        THROW_SYSTEM_ERROR("gpiod_line_request_output");
    commandDataLine.setLine(std::move(commandData));
    return true;
}

int Telx::setBaudRate(int speed) { return applyLineSettings(fd, speed); }

bool Telx::close()
{
    if (fd != -1) {
        ::close(fd);
        fd = -1;
    }
    disableModule();
    return true;
}

void Telx::setModuleEnable(int value)
{
    if (!moduleEnableLine)
        return;
    if (!moduleEnableLine->setValue(value))
        LOG(Error, "Failed to set GPIO (Module Enable): %s", std::strerror(errno));
}

void Telx::enableModule() { setModuleEnable(0); }

void Telx::disableModule() { setModuleEnable(1); }

void Telx::resetModule()
{
    disableModule();
    pauseMs(10);
    enableModule();
    pauseMs(500);
}

bool Telx::waitForHop(int edge, int timeoutMs)
{
    GpioLine* line = hopLine.line();
    for (;;) {
        pollfd watch { line ? line->eventFd() : -1, POLLIN, 0 };
        if (watch.fd < 0 || ::poll(&watch, 1, timeoutMs) <= 0) {
            LOG(Warn, "HOP detection: Timeout - no HOP during the last %3i ms", timeoutMs);
            return false;
        }
        GpioEdge seen;
        if (!line->readEvent(seen)) {
            LOG(Warn, "HOP detection: wrong event error");
            return false;
        }
        if ((edge == 0 && seen == GpioEdge::Rising) || (edge == 1 && seen == GpioEdge::Falling))
            return true;
    }
}

int Telx::writeRaw(const char* data, int length) { return int(::write(fd, data, size_t(length))); }

int Telx::readRaw(void* buffer, int size, int timeoutMs)
{
    pollfd watch { fd, POLLIN, 0 };
    if (::poll(&watch, 1, timeoutMs) <= 0)
        return 0;
    return int(::read(fd, buffer, size_t(size)));
}

int Telx::readWithTimeout(void* buffer, int size, int timeoutMs)
{
    pollfd watch { fd, POLLIN, 0 };
    if (::poll(&watch, 1, timeoutMs) <= 0)
        return -1;
    return int(::read(fd, buffer, size_t(size)));
}

std::vector<uint8_t> Telx::readResponse(int timeoutMs, int count)
{
    std::vector<uint8_t> answer(size_t(count < 0 ? 0 : count));
    int received = 0;
    bool failed = false;
    while (received < count) {
        const int n = readWithTimeout(answer.data() + received, count - received, timeoutMs);
        // End of file (a hung-up line) brings no more bytes either.
        if (n <= 0) {
            failed = true;
            break;
        }
        received += n;
    }
    if (failed && received == 0) {
        LOG(Error, "Timeout or read error");
        return {};
    }
    answer.resize(size_t(received));
    return answer;
}

std::vector<uint8_t> Telx::sendCommand(const void* command, int length, int timeoutMs, uint8_t answerSize)
{
    ::ioctl(fd, TCFLSH, TCIOFLUSH);
    emptyRing();
    if (::write(fd, command, size_t(length)) != length)
        LOG(Error, "Problem writing to the serial interface!");
    return readResponse(timeoutMs, answerSize);
}

void Telx::reportBadResponse(const std::vector<uint8_t>& answer, int expectedSize, const char* commandName,
                             std::initializer_list<ResponseCheck> checks)
{
    if (int(answer.size()) != expectedSize)
        LOG(Error, "%s - received %d instead of %d bytes.", commandName, int(answer.size()), expectedSize);
    std::string listing;
    char byte[8];
    for (size_t i = 0; i < answer.size() && i < size_t(reportedBytes); ++i) {
        std::snprintf(byte, sizeof byte, "0x%02x ", answer[i]);
        listing += byte;
    }
    LOG(Error, "The buffer contains: %s\n", listing.c_str());
    for (const ResponseCheck& check : checks) {
        if (check.position < answer.size() && answer[check.position] != check.expected)
            LOG(Error, "%s - buf[%d] is 0x%02x instead of 0x%02x", commandName, int(check.position),
                answer[check.position], check.expected);
    }
}

void Telx::receive()
{
    pollfd watch { fd, POLLIN, 0 };
    if (fd >= 0 && ::poll(&watch, 1, 0) > 0)
        fillReceiveBuffer();
}

void Telx::fillReceiveBuffer()
{
    uint8_t chunk[readChunk];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0)
        return;
    // Unread bytes are kept: what does not fit is dropped.
    const int room = rxRing.capacity - 1 - rxRing.unread();
    const int kept = int(n) < room ? int(n) : room;
    if (kept < n)
        LOG_REPEATED_ALIKE(ringOverflows, Warn, "Receive buffer full, %d bytes dropped", int(n) - kept);
    else
        LOG_REPEATED_END(ringOverflows);
    for (int i = 0; i < kept; ++i) {
        if (chunk[i] == payloadStart)
            ++frameStartCount;
        else if (chunk[i] == frameEnd)
            ++frameEndCount;
        rxRing.storage[rxRing.writeIndex] = chunk[i];
        rxRing.writeIndex = uint16_t((rxRing.writeIndex + 1) % rxRing.capacity);
    }
}

void Telx::handleFdEvent(uint32_t kind)
{
    if (kind == EventPoll::Readable) {
        receive();
    } else if (kind == EventPoll::HangUp) {
        LOG(Error, "Serial interface died");
        close();
    }
}

bool Telx::sendData(int address, const void* payload, int length)
{
    uint8_t frame[256];
    int size = 0;
    frame[size++] = frameStart;
    frame[size++] = 0x01;
    frame[size++] = uint8_t(address);
    frame[size++] = payloadStart;
    const auto* bytes = static_cast<const uint8_t*>(payload);
    int escaped = 0;
    for (int i = 0; i < length; ++i)
        escaped += isControl(bytes[i]) ? 2 : 1;
    if (escaped > maxEscapedPayload) {
        LOG(Warn, "Data frame of %d bytes refused, at most %d fit", escaped, maxEscapedPayload);
        return false;
    }
    for (int i = 0; i < length; ++i) {
        if (isControl(bytes[i])) {
            frame[size++] = escape;
            frame[size++] = bytes[i] & 0x03;
        } else {
            frame[size++] = bytes[i];
        }
    }
    frame[size++] = frameEnd;
    return ::write(fd, frame, size_t(size)) == size;
}

uint32_t Telx::regionFromCode(int code)
{
    if (code < 0 || code >= int(REGION_TABLE.size())) {
        LOG(Warn, "Region code %d unknown", code);
        return uint32_t(gen::RadioRegion::Select);
    }
    return uint32_t(REGION_TABLE[size_t(code)]);
}

// ---- Frames ----------------------------------------------------------------------------------

std::vector<int8_t> Telx::receiveFrame()
{
    receive();
    return extractFrame();
}

std::vector<int8_t> Telx::extractFrame()
{
    enum class State { Idle, Header, Payload, Escape };
    std::vector<int8_t> payload;
    if (frameEndCount <= 0 || rxRing.empty())
        return payload;
    State state = State::Idle;
    State beforeEscape = State::Idle;
    uint8_t headerPosition = 0;
    while (!rxRing.empty()) {
        const uint8_t byte = rxRing.storage[rxRing.readIndex];
        rxRing.readIndex = uint16_t((rxRing.readIndex + 1) % rxRing.capacity);
        switch (byte) {
        case payloadStart:
            --frameStartCount;
            state = State::Payload;
            break;
        case frameEnd:
            --frameEndCount;
            if (state == State::Payload)
                return payload;
            return {};
        case escape:
            beforeEscape = state;
            state = State::Escape;
            break;
        case frameStart:
            payload.clear();
            headerPosition = 0;
            state = State::Header;
            break;
        default:
            if (state == State::Payload) {
                payload.push_back(int8_t(byte));
            } else if (state == State::Escape) {
                payload.push_back(int8_t(byte | 0xF0));
                state = beforeEscape;
            } else if (state == State::Header) {
                if (headerPosition == 1)
                    peerAddress = int8_t(byte);
                ++headerPosition;
            }
            break;
        }
    }
    return {};
}
