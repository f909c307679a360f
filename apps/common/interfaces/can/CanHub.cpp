#include "CanHub.h"

#include "Host.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace canhub {

namespace {

int64_t monotonicMs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace

std::string socketPath(const std::string& name)
{
    return host::path("/var/volatile/can/" + name);
}

std::string controlPath(const std::string& name)
{
    return socketPath(name) + ".control";
}

bool isServed(const std::string& name)
{
    struct stat status {};
    return !host::root().empty() && ::stat(socketPath(name).c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

std::optional<std::string> request(const std::string& name, const std::string& text, int timeoutMs)
{
    const std::string path = controlPath(name);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return std::nullopt;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    // Non-blocking throughout, so that a hub that hangs costs at most the time-out.
    const int s = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0)
        return std::nullopt;
    std::optional<std::string> reply;
    if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::send(s, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size())) {
        // The owner's periodic timer interrupts the wait; the time-out still counts from here.
        const int64_t deadline = monotonicMs() + timeoutMs;
        pollfd ready { s, POLLIN, 0 };
        int n;
        while ((n = ::poll(&ready, 1, int(std::max<int64_t>(0, deadline - monotonicMs())))) < 0 && errno == EINTR) {
        }
        char buffer[256];
        const ssize_t length = n == 1 ? ::recv(s, buffer, sizeof buffer, 0) : -1;
        if (length > 0)
            reply = std::string(buffer, size_t(length));
    }
    ::close(s);
    return reply;
}

} // namespace canhub
