/*
 * Implements the CAN interface as a client of the hub's two sockets: frames travel over a lasting
 * connection made by openSocket(), while start() and the counter query each send one text request
 * through canhub. A restart therefore works with the frame socket closed and opens it again at the
 * end.
 */
#include "HostCan.h"

#include "CanHub.h"
#include "Log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

HostCan::HostCan(const char* name, unsigned samplePoint)
    : CanSocketBase(name)
    , m_samplePoint(samplePoint)
{
}

int HostCan::openSocket()
{
    const std::string path = canhub::socketPath(name());
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The path needs room for its terminating zero, so a path exactly as long as sun_path is
    // refused too.
    if (path.size() >= sizeof address.sun_path)
        RAISE_ERROR("CAN hub path too long: %s", path.c_str());
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    // Non-blocking: a hub that does not keep up makes write() fail instead of stalling the loop.
    const int s = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0)
        THROW_SYSTEM_ERROR("Error opening can");
    if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
        const int error = errno;
        ::close(s);
        // close() may overwrite errno, which holds the reason connect() failed.
        errno = error;
        // Like a missing interface, a hub not (yet) there is expected while the open retries.
        THROW_SYSTEM_ERROR_QUIET("Error connecting to the CAN hub");
    }
    return s;
}

void HostCan::start(unsigned bitRate)
{
    // open() raises on an open socket, so the old one goes first. When a later step raises, the
    // socket stays closed.
    close();
    char text[64];
    std::snprintf(text, sizeof text, "restart %u %u", bitRate, m_samplePoint);
    const std::optional<std::string> reply = canhub::request(name(), text);
    if (!reply)
        RAISE_ERROR("can stop");
    if (*reply != "ok")
        RAISE_ERROR("can set bitrate / sample point");
    open();
}

void HostCan::getBusErrorCounters(unsigned& tx, unsigned& rx)
{
    const std::optional<std::string> reply = canhub::request(name(), "berr");
    unsigned t = 0;
    unsigned r = 0;
    char end = 0;
    // %c catches anything after the second number: "berr 5 7" converts 2 fields and passes, "berr
    // 5 7x" converts 3 and is refused. tx and rx are untouched on failure.
    if (!reply || std::sscanf(reply->c_str(), "berr %u %u%c", &t, &r, &end) != 2)
        RAISE_ERROR("get berr");
    tx = t;
    rx = r;
}
