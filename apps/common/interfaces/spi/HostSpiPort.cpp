/*
 * Carries SPI calls over a socket: exchange() sends one request record and waits for the matching
 * reply, an error or the deadline. read(), transfer() and write() are thin wrappers that turn its
 * negative result into -1 or false, with errno already set by failure(). m_sequence ties replies
 * to requests across calls, so a timeout leaves the connection usable.
 */
#include "HostSpiPort.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr size_t requestHeader = 16;
constexpr size_t replyHeader = 8;

// Written byte by byte, so the record does not depend on the host's byte order: 4096 becomes 00 10
// 00 00.
void put32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

uint32_t get32(const uint8_t* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// Returns -errno and leaves errno set, the form every call below reports failures in.
ssize_t failure(int error)
{
    errno = error;
    return -error;
}

} // namespace

HostSpiPort::HostSpiPort(const std::string& socketPath)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // An equal length is refused too, since the copy below includes the terminating zero.
    if (socketPath.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return;
    }
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    m_fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return;
    if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
        const int error = errno;
        ::close(m_fd);
        m_fd = -1;
        errno = error;
    }
}

HostSpiPort::~HostSpiPort()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool HostSpiPort::isSimulated(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

ssize_t HostSpiPort::exchange(Op op, const SpiSettings& settings, const uint8_t* tx, size_t length, uint8_t* rx,
                              size_t capacity)
{
    if (m_fd < 0)
        return failure(EBADF);
    if (length > maxLength)
        return failure(EMSGSIZE);
    uint8_t request[requestHeader + maxLength];
    request[0] = op;
    request[1] = op == Read ? 0 : settings.bitsPerWord;
    request[2] = request[3] = 0;
    const uint32_t sequence = ++m_sequence;
    put32(request + 4, sequence);
    put32(request + 8, op == Read ? 0 : settings.speedHz);
    put32(request + 12, uint32_t(length));
    // With a null tx, as in a read, only the header goes out; its length field still holds the
    // byte count wanted.
    const size_t payload = tx ? length : 0;
    if (payload)
        std::memcpy(request + requestHeader, tx, payload);
    // MSG_NOSIGNAL turns a vanished peer into an EPIPE error instead of a SIGPIPE that could end
    // the program.
    if (::send(m_fd, request, requestHeader + payload, MSG_NOSIGNAL) != ssize_t(requestHeader + payload))
        return failure(errno ? errno : EIO);

    uint8_t reply[replyHeader + maxLength];
    // One deadline for the reply: the callers' timer signals and late answers to earlier
    // requests come more often than the wait lasts, and must not begin it again.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(replyTimeoutMs);
    for (;;) {
        // Rounded up, or a remaining 0.4 ms would become 0 and time out early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return failure(ETIMEDOUT);
        pollfd watch { m_fd, POLLIN, 0 };
        const int ready = ::poll(&watch, 1, int(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return failure(ready == 0 ? ETIMEDOUT : errno);
        // Does not block even if poll() reported data that is gone, so the deadline holds.
        const ssize_t got = ::recv(m_fd, reply, sizeof reply, MSG_DONTWAIT);
        if (got == 0)
            return failure(ECONNRESET);
        if (got < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            return failure(errno);
        }
        if (size_t(got) < replyHeader || get32(reply) != sequence)
            continue; // the late answer to a request that already timed out
        const int32_t result = int32_t(get32(reply + 4));
        if (result < 0)
            return failure(-result);
        // A reply longer than the caller's buffer is cut to capacity; write() passes 0 and copies
        // nothing.
        const size_t received = std::min(size_t(got) - replyHeader, capacity);
        if (rx && received)
            std::memcpy(rx, reply + replyHeader, received);
        // A read reports the bytes copied, not the simulator's figure, so the result never exceeds
        // the buffer.
        return op == Read ? ssize_t(received) : ssize_t(result);
    }
}

ssize_t HostSpiPort::read(uint8_t* data, size_t length)
{
    // The settings are only a filler: for a read, exchange() sends zero speed and zero bits.
    const ssize_t result = exchange(Read, SpiSettings {}, nullptr, length, data, length);
    return result < 0 ? -1 : result;
}

bool HostSpiPort::transfer(const SpiSettings& settings, const uint8_t* tx, uint8_t* rx, size_t length)
{
    if (exchange(Transfer, settings, tx, length, rx, length) < 0)
        return false;
    return true;
}

bool HostSpiPort::write(const SpiSettings& settings, const uint8_t* tx, size_t length)
{
    return exchange(Write, settings, tx, length, nullptr, 0) >= 0;
}
