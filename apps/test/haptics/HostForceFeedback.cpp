#include "HostForceFeedback.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

void put16(uint8_t* at, uint16_t value)
{
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

void put32(uint8_t* at, uint32_t value)
{
    put16(at, uint16_t(value));
    put16(at + 2, uint16_t(value >> 16));
}

int32_t failure(int error)
{
    errno = error;
    return -error;
}

} // namespace

HostForceFeedback::HostForceFeedback(const std::string& socketPath)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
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

HostForceFeedback::~HostForceFeedback()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool HostForceFeedback::isSimulated(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

int32_t HostForceFeedback::exchange(const uint8_t* request, size_t length, uint8_t* payload, size_t capacity)
{
    if (::send(m_fd, request, length, MSG_NOSIGNAL) != ssize_t(length))
        return failure(errno != 0 ? errno : EIO);
    pollfd ready { m_fd, POLLIN, 0 };
    int polled;
    while ((polled = ::poll(&ready, 1, replyTimeoutMs)) < 0 && errno == EINTR) {
    }
    if (polled == 0)
        return failure(ETIMEDOUT);
    uint8_t reply[4 + capabilityBytes] {};
    const ssize_t n = ::recv(m_fd, reply, sizeof reply, 0);
    if (n < 4)
        return failure(n < 0 ? errno : EIO);
    int32_t result;
    std::memcpy(&result, reply, 4);
    if (capacity > 0)
        std::memcpy(payload, reply + 4, std::min(capacity, size_t(n) - 4));
    if (result < 0)
        errno = -result;
    return result;
}

bool HostForceFeedback::capabilities(uint8_t (&bits)[capabilityBytes])
{
    const uint8_t request[4] = { Capabilities, 0, 0, 0 };
    return exchange(request, sizeof request, bits, sizeof bits) >= 0;
}

bool HostForceFeedback::upload(ff_effect& effect)
{
    uint8_t request[16] = { Upload, 0, 0, 0 };
    put16(request + 4, effect.type);
    put16(request + 6, uint16_t(effect.id));
    put16(request + 8, effect.replay.length);
    put16(request + 10, effect.replay.delay);
    put16(request + 12, effect.u.rumble.strong_magnitude);
    put16(request + 14, effect.u.rumble.weak_magnitude);
    const int32_t result = exchange(request, sizeof request, nullptr, 0);
    if (result < 0)
        return false;
    effect.id = int16_t(result);
    return true;
}

ssize_t HostForceFeedback::write(const input_event& event)
{
    uint8_t request[12] = { Event, 0, 0, 0 };
    put16(request + 4, event.type);
    put16(request + 6, event.code);
    put32(request + 8, uint32_t(event.value));
    const int32_t result = exchange(request, sizeof request, nullptr, 0);
    return result < 0 ? -1 : ssize_t(sizeof event);
}
