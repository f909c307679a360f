/*
 * Chooses the SPI implementation for a path: the simulator client when a root is set and the path
 * is a socket, spidev otherwise.
 */
#include "SpiPort.h"

#include "Host.h"
#include "HostSpiPort.h"
#include "SpidevPort.h"

#include <cerrno>

namespace {

template <typename Port>
std::unique_ptr<SpiPort> openedOrNull(const std::string& path)
{
    auto port = std::make_unique<Port>(path);
    if (port->isOpen())
        return port;
    // Destroying the port may change errno, so the reason is kept across it.
    const int error = errno;
    port.reset();
    errno = error;
    return nullptr;
}

} // namespace

std::unique_ptr<SpiPort> openSpiPort(std::string_view fixedPath)
{
    const std::string path = host::path(fixedPath);
    if (!host::root().empty() && HostSpiPort::isSimulated(path))
        return openedOrNull<HostSpiPort>(path);
    return openedOrNull<SpidevPort>(path);
}
