#include "W1Connector.h"

#include "Host.h"
#include "Log.h"
#include "W1Message.h"

#include <cstring>
#include <linux/connector.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

[[noreturn]] void bindFailed(int fd)
{
    const int error = errno;
    ::close(fd);
    errno = error;
    THROW_SYSTEM_ERROR("Cannot bind socket for 1wire communication");
}

} // namespace

std::unique_ptr<W1Connector> W1Connector::open()
{
    if (host::root().empty()) {
        const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_CONNECTOR);
        if (fd < 0)
            THROW_SYSTEM_ERROR("Can't create socket for 1Wire communication");
        sockaddr_nl address {};
        address.nl_family = AF_NETLINK;
        address.nl_pid = 0;
        address.nl_groups = w1::connectorGroup;
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0)
            bindFailed(fd);
        return std::unique_ptr<W1Connector>(new W1Connector(fd, {}));
    }

    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        THROW_SYSTEM_ERROR("Can't create socket for 1Wire communication");
    const std::string path = host::path(hostSocket);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        bindFailed(fd);
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // A socket file left by an earlier run would make the bind fail.
    ::unlink(path.c_str());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0)
        bindFailed(fd);
    return std::unique_ptr<W1Connector>(new W1Connector(fd, path));
}

W1Connector::~W1Connector()
{
    ::close(m_fd);
    if (!m_boundPath.empty())
        ::unlink(m_boundPath.c_str());
}

ssize_t W1Connector::receive(uint8_t* buffer, size_t size)
{
    return ::recv(m_fd, buffer, size, MSG_DONTWAIT);
}
