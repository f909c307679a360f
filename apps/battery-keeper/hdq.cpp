#include "hdq.h"

#include "Log.h"
#include "SerialLine.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/timerfd.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr uint8_t oneBit = 0xFE;
constexpr uint8_t zeroBit = 0xE0;
// Characters the gauge drives: this and above are a 1, from 0x80 a 0, below that no bit.
constexpr uint8_t oneFrom = 0xFC;
constexpr uint8_t zeroFrom = 0x80;
// One byte read: the 8 echoed characters of its command, then the gauge's 8 bits.
constexpr size_t readChars = 16;
constexpr size_t answerOffset = 8;
constexpr size_t readChunk = 256;
constexpr size_t dumpedBytes = 64;
constexpr useconds_t breakMicros = 200;
// How long the wire stays quiet after the high byte's answer before it is judged: a gauge's
// repeat comes within this, and a register read still ends well within a 100 ms tick.
constexpr long quietNanos = 20'000'000;
constexpr auto retryPeriod = std::chrono::seconds(1);
// The reopener never gives up: a lost gauge is tried again until it is back.
constexpr float retrySpan = 86400.0f;

constexpr uint8_t writeFlag = 0x80;
constexpr uint8_t controlAddress = 0x3E;
constexpr uint8_t challengeAddress = 0x40;
constexpr uint8_t checksumAddress = 0x60;
constexpr uint8_t lengthAddress = 0x61;
constexpr uint8_t challengeLength = 20;
constexpr size_t responseReads = 24;
constexpr size_t checksumRead = 22;

char printable(uint8_t byte)
{
    return std::isprint(byte) ? char(byte) : '?';
}

std::vector<uint8_t> sha1(const uint8_t* first, size_t firstSize, const uint8_t* second, size_t secondSize)
{
    std::vector<uint8_t> data(first, first + firstSize);
    data.insert(data.end(), second, second + secondSize);
    std::vector<uint8_t> digest(EVP_MAX_MD_SIZE);
    unsigned size = 0;
    if (EVP_Digest(data.data(), data.size(), digest.data(), &size, EVP_sha1(), nullptr) != 1)
        RAISE_ERROR("SHA-1 failed");
    digest.resize(size);
    return digest;
}

void fillRandom(uint8_t* bytes, size_t size)
{
    size_t filled = 0;
    while (filled < size) {
        const ssize_t count = getrandom(bytes + filled, size - filled, 0);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            THROW_SYSTEM_ERROR("getrandom");
        }
        filled += size_t(count);
    }
}

} // namespace

// ---- transfers -----------------------------------------------------------------------------

void Hdq::Transfer::receive(const uint8_t* bytes, int count)
{
    if (!logThreshold || *logThreshold <= DebugMost) {
        std::string line = "RX: ";
        char digits[4];
        for (int i = 0; i < count && size_t(i) < dumpedBytes; ++i) {
            std::snprintf(digits, sizeof digits, "%02x ", bytes[i]);
            line += digits;
        }
        LOG(DebugMost, "%s", line.c_str());
    }
    received.insert(received.end(), bytes, bytes + count);
}

void Hdq::Transfer::writeByte(uint8_t byte)
{
    LOG(DebugLight, "TX: 0x%02x = %3i = %c", byte, byte, printable(byte));
    uint8_t characters[8];
    for (int bit = 0; bit < 8; ++bit)
        characters[bit] = (byte >> bit) & 1 ? oneBit : zeroBit;
    if (::write(fd, characters, sizeof characters) != ssize_t(sizeof characters))
        LOG(Warn, "HDQ: Could not write data: %s", std::strerror(errno));
}

std::optional<uint8_t> Hdq::Transfer::decodeByte(size_t offset) const
{
    unsigned value = 0;
    for (size_t at = offset; at < offset + 8 && at < received.size(); ++at) {
        const uint8_t character = received[at];
        if (character < zeroFrom) {
            if (badBits)
                LOG_REPEATED(*badBits, Warn, "Invalid bit from battery (too short)");
            else
                LOG(Warn, "Invalid bit from battery (too short)");
            return std::nullopt;
        }
        value >>= 1;
        if (character >= oneFrom)
            value |= 0x80;
    }
    if (badBits && received.size() >= offset + 8)
        LOG_REPEATED_END(*badBits);
    LOG(DebugLight, "RX: 0x%02x = %3i = %c", value, value, printable(uint8_t(value)));
    return uint8_t(value);
}

Hdq::RegisterRead::RegisterRead(uint8_t reg, std::function<void(unsigned short)> function)
    : callback(std::move(function))
{
    commands = { uint8_t(2 * reg), uint8_t(2 * reg + 1) };
}

void Hdq::RegisterRead::start(int descriptor)
{
    fd = descriptor;
    writeByte(commands[0]);
}

bool Hdq::Transfer::echoes(uint8_t byte) const
{
    // The very characters sent, not merely valid bits: a buffer whose front is still a
    // gauge's answer in other shapes is told from the echo.
    for (size_t bit = 0; bit < 8; ++bit) {
        if (received[bit] != ((byte >> bit) & 1 ? oneBit : zeroBit))
            return false;
    }
    return true;
}

void Hdq::RegisterRead::receive(const uint8_t* bytes, int count)
{
    Transfer::receive(bytes, count);
    if (received.size() < readChars)
        return;
    // The low byte is judged at once: what comes after it before the high byte's command
    // lands in front of that command's echo and spoils that byte, never this one. The high
    // byte is judged once the wire has been quiet after it: what follows it decides whether
    // it is its command's answer alone.
    if (values.empty())
        settle();
    else
        settling = true;
}

std::optional<uint8_t> Hdq::RegisterRead::wholeAnswer() const
{
    // Characters of an earlier transfer in front of this one shift every byte.
    if (!echoes(commands[values.size()])) {
        LOG(DebugLight, "HDQ: echo of 0x%02x does not match, read dropped", commands[values.size()]);
        return std::nullopt;
    }
    // Behind the answer only its own repeats may follow: anything else could be another
    // command's answer (a repeat of the low byte's that came after the high byte's echo), or
    // the answer could be part of one.
    if ((received.size() - answerOffset) % 8 != 0) {
        LOG(DebugLight, "HDQ: %zu characters after the echo of 0x%02x, read dropped", received.size() - answerOffset,
            commands[values.size()]);
        return std::nullopt;
    }
    const std::optional<uint8_t> byte = decodeByte(answerOffset);
    for (size_t at = answerOffset + 8; byte && at < received.size(); at += 8) {
        if (decodeByte(at) != byte) {
            LOG(DebugLight, "HDQ: answers to 0x%02x differ, read dropped", commands[values.size()]);
            return std::nullopt;
        }
    }
    return byte;
}

void Hdq::RegisterRead::settle()
{
    settling = false;
    const std::optional<uint8_t> byte = wholeAnswer();
    received.clear();
    if (!byte) {
        done = true;
        return;
    }
    values.push_back(*byte);
    if (values.size() == 1) {
        writeByte(commands[1]);
        return;
    }
    done = true;
    callback(static_cast<unsigned short>(values[0] + 256 * values[1]));
}

Hdq::Authentication::Authentication(std::function<void(AuthState)> function, const Key& key)
    : callback(std::move(function))
    , expected(challengeLength, 0)
    , m_key(key)
{
}

void Hdq::Authentication::start(int descriptor)
{
    fd = descriptor;
    // Every byte straight from the kernel's generator: a challenge must never repeat.
    uint8_t challenge[challengeLength];
    fillRandom(challenge, sizeof challenge);
    const std::vector<uint8_t> first = sha1(m_key.data(), m_key.size(), challenge, sizeof challenge);
    expected = sha1(m_key.data(), m_key.size(), first.data(), first.size());

    uint8_t sum = 0;
    for (uint8_t byte : challenge)
        sum = uint8_t(sum + byte);
    commands = { uint8_t(writeFlag | controlAddress), 0x00, uint8_t(writeFlag | (controlAddress + 1)), 0x00 };
    for (uint8_t i = 0; i < challengeLength; ++i) {
        commands.push_back(uint8_t(writeFlag | (challengeAddress + i)));
        commands.push_back(challenge[challengeLength - 1 - i]);
    }
    commands.push_back(uint8_t(writeFlag | checksumAddress));
    commands.push_back(uint8_t(~sum));
    commands.push_back(uint8_t(writeFlag | lengthAddress));
    commands.push_back(uint8_t(responseReads));
    for (uint8_t byte : commands)
        writeByte(byte);
    callback(AuthState::ChallengeWritten);
}

void Hdq::Authentication::beginResponseRead()
{
    nextAddress = controlAddress + 1;
    writeByte(controlAddress);
}

void Hdq::Authentication::receive(const uint8_t* bytes, int count)
{
    // The challenge's echoes, and whatever else comes before the response is asked for.
    if (nextAddress == 0)
        return;
    Transfer::receive(bytes, count);
    if (received.size() < readChars)
        return;
    // An invalid bit counts as 0: the response then fails its comparison.
    values.push_back(decodeByte(answerOffset).value_or(0));
    received.clear();
    if (values.size() < responseReads) {
        const uint8_t address = values.size() == checksumRead ? checksumAddress : nextAddress;
        nextAddress = uint8_t(address + 1);
        writeByte(address);
        return;
    }
    done = true;
    AuthState result = AuthState::Passed;
    if (values[0] != 0 || values[1] != 0) {
        LOG(LogAll, "Authentication: Command should be 0x0000, is %04x", values[0] | (values[1] << 8));
        result = AuthState::Failed;
    }
    if (values[23] != responseReads) {
        LOG(LogAll, "Authentication: Length should be %i, is %i", int(responseReads), values[23]);
        result = AuthState::Failed;
    }
    // values[2] came from 0x40, values[21] from 0x53: the response, last byte first.
    for (size_t i = 0; i < challengeLength; ++i) {
        if (values[21 - i] != expected[i])
            result = AuthState::Failed;
    }
    callback(result);
}

// ---- the link ------------------------------------------------------------------------------

Hdq::Reopener::Reopener(Hdq& link)
    : DelayedOpen(link.device)
    , m_link(link)
{
    setRetryDuration(retrySpan);
}

bool Hdq::Reopener::openDevice()
{
    const char* failedStep = nullptr;
    return m_link.openDevice(&failedStep);
}

Hdq::Hdq(EventPoll* eventPoll, std::string path, RepeatedFailure::Clock clock)
    : poll(eventPoll)
    , device(std::move(path))
    , m_reopener(*this)
    , m_badBits(clock)
    , m_losses(std::move(clock))
    , m_quietCallback([this](uint32_t) { quietEnded(); })
{
    m_quietFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_quietFd < 0)
        THROW_SYSTEM_ERROR("timerfd_create");
    m_quietWatch = poll->add(m_quietFd, &m_quietCallback, EPOLLIN);
}

Hdq::~Hdq()
{
    close();
    m_quietWatch.reset();
    ::close(m_quietFd);
}

void Hdq::armQuiet()
{
    itimerspec quiet {};
    quiet.it_value.tv_nsec = quietNanos;
    timerfd_settime(m_quietFd, 0, &quiet, nullptr);
}

void Hdq::quietEnded()
{
    uint64_t expirations = 0;
    if (::read(m_quietFd, &expirations, sizeof expirations) != ssize_t(sizeof expirations))
        return;
    if (transfer && transfer->settling)
        runTransfer([](Transfer& current) { current.settle(); });
}

void Hdq::settleNow()
{
    if (!transfer || !transfer->settling)
        return;
    int pending = 0;
    if (fd >= 0 && ioctl(fd, FIONREAD, &pending) == 0 && pending > 0) {
        try {
            readAvailable();
        } catch (const std::exception&) {
            // The next read's event reopens the link.
        }
    }
    if (transfer && transfer->settling)
        runTransfer([](Transfer& current) { current.settle(); });
}

template <typename Step>
void Hdq::runTransfer(Step step)
{
    m_receiving = true;
    try {
        step(*transfer);
    } catch (...) {
        m_receiving = false;
        m_retired.reset();
        throw;
    }
    m_receiving = false;
    m_retired.reset();
    if (transfer && transfer->done)
        transfer.reset();
    else if (transfer && transfer->settling)
        armQuiet();
}

bool Hdq::openDevice(const char** failedStep)
{
    fd = openSerialLine(device.c_str());
    if (fd < 0) {
        *failedStep = device.c_str();
        return false;
    }
    termios settings {};
    const char* step = nullptr;
    if (tcgetattr(fd, &settings) != 0) {
        step = "read config";
    } else {
        settings.c_iflag &= ~tcflag_t(BRKINT | PARMRK | INPCK | ISTRIP | INLCR | ICRNL | IXON);
        settings.c_iflag |= IGNBRK;
        settings.c_oflag = 0;
        settings.c_cflag &= ~tcflag_t(CBAUD | PARENB | CSIZE);
        settings.c_cflag |= CS8 | CSTOPB;
        settings.c_lflag &= ~tcflag_t(ISIG | ICANON | ECHO | ECHONL | IEXTEN);
        if (cfsetispeed(&settings, B57600) != 0 || cfsetospeed(&settings, B57600) != 0)
            step = "set baudrate";
        else if (tcsetattr(fd, TCSANOW, &settings) != 0)
            step = "config serial";
    }
    if (step) {
        // Never registered, so nothing is left to take out of the loop later.
        const int error = errno;
        ::close(fd);
        fd = -1;
        errno = error;
        *failedStep = step;
        return false;
    }
    m_watch = poll->add(fd, this, EPOLLIN);
    return true;
}

void Hdq::open()
{
    const char* failedStep = nullptr;
    if (!openDevice(&failedStep))
        THROW_SYSTEM_ERROR(failedStep);
}

void Hdq::close()
{
    transfer.reset();
    if (fd < 0)
        return;
    m_watch.reset();
    ::close(fd);
    fd = -1;
}

void Hdq::loseLink()
{
    LOG_REPEATED(m_losses, Error, "Serial interface died");
    close();
    m_lost = true;
    m_reopener.restart();
    m_lastTry = std::chrono::steady_clock::now();
}

bool Hdq::available()
{
    if (fd >= 0)
        return true;
    if (!m_lost)
        return false;
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastTry < retryPeriod)
        return false;
    m_lastTry = now;
    if (m_reopener.isFailed())
        m_reopener.restart();
    if (!m_reopener.tryOpen())
        return false;
    LOG_REPEATED_RECOVERED(m_losses, LogLight, "Serial interface open again");
    m_lost = false;
    breakSent = false;
    return true;
}

void Hdq::handleFdEvent(uint32_t kind)
{
    if (kind == EventPoll::HangUp) {
        loseLink();
        return;
    }
    try {
        readAvailable();
    } catch (const std::exception&) {
        close();
        open();
    }
}

void Hdq::readAvailable()
{
    uint8_t bytes[readChunk];
    const ssize_t count = ::read(fd, bytes, sizeof bytes);
    if (count < 0) {
        if (errno == EINTR || errno == EAGAIN)
            return;
        THROW_SYSTEM_ERROR("read");
    }
    if (count == 0 || !transfer)
        return;
    const uint8_t* data = bytes;
    int size = int(count);
    // Taken before the transfer sees the chunk: a callback that starts the next transfer
    // sends a new break, whose echo the next read must drop in turn.
    if (breakSent) {
        breakSent = false;
        ++data;
        --size;
    }
    if (size > 0)
        runTransfer([data, size](Transfer& current) { current.receive(data, size); });
}

void Hdq::sendBreak()
{
    LOG(DebugLight, "TX: break");
    tcflush(fd, TCIOFLUSH);
    ioctl(fd, TIOCSBRK);
    usleep(breakMicros);
    ioctl(fd, TIOCCBRK);
    breakSent = true;
}

void Hdq::replaceTransfer(std::unique_ptr<Transfer> next)
{
    // Disarmed: a settling transfer was judged before the break, the new one starts afresh.
    const itimerspec off {};
    timerfd_settime(m_quietFd, 0, &off, nullptr);
    // The transfer whose receive is running is kept until it has returned.
    if (m_receiving && !m_retired)
        m_retired = std::move(transfer);
    transfer = std::move(next);
    transfer->badBits = &m_badBits;
}

void Hdq::startRegisterRead(uint8_t reg, std::function<void(unsigned short)> callback)
{
    if (!available())
        return;
    settleNow();
    sendBreak();
    replaceTransfer(std::make_unique<RegisterRead>(reg, std::move(callback)));
    transfer->start(fd);
}

void Hdq::startAuthentication(std::function<void(AuthState)> callback)
{
    if (!available())
        return;
    settleNow();
    sendBreak();
    replaceTransfer(std::make_unique<Authentication>(std::move(callback), m_key));
    transfer->start(fd);
}

void Hdq::continueAuthentication()
{
    if (!transfer)
        return;
    sendBreak();
    if (auto* authentication = dynamic_cast<Authentication*>(transfer.get()))
        authentication->beginResponseRead();
    else
        LOG(Error, "Attempting to continue non existing authentication");
}
