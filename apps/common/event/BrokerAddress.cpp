#include "BrokerAddress.h"

#include "Host.h"
#include "Log.h"

#include <cstring>
#include <sys/socket.h>

namespace broker {

std::string socketPath()
{
    return host::path("/var/volatile/event-hub.socket");
}

std::string readySemaphoreName()
{
    return host::ipcName("/event-hub-ready");
}

std::string turnLockPath()
{
    return host::path("/var/volatile/event-hub.lock");
}

sockaddr_un socketAddress()
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const std::string path = socketPath();
    // A deep test root could make the path longer than the field; cutting it would name a
    // different socket.
    if (path.size() >= sizeof address.sun_path)
        RAISE_ERROR("Socket path too long: %s", path.c_str());
    std::memcpy(address.sun_path, path.c_str(), path.size());
    return address;
}

} // namespace broker
