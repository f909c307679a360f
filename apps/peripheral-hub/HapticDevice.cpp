#include "HapticDevice.h"

#include "Drv260xDevice.h"
#include "Host.h"
#include "HostHapticDevice.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

std::unique_ptr<HapticDevice> openHapticDevice(const char* inputNode, const char* driverNode)
{
    const std::string input = host::path(inputNode);
    const std::string driver = host::path(driverNode);
    if (!host::root().empty() && HostHapticDevice::isHostNode(input)) {
        if (!HostHapticDevice::isHostNode(driver)) {
            errno = ENOENT;
            return nullptr;
        }
        return std::make_unique<HostHapticDevice>(input, driver);
    }
    const int inputFd = ::open(input.c_str(), O_RDWR | O_CLOEXEC);
    if (inputFd < 0)
        return nullptr;
    const int driverFd = ::open(driver.c_str(), O_RDWR | O_CLOEXEC);
    if (driverFd < 0) {
        const int error = errno;
        ::close(inputFd);
        errno = error;
        return nullptr;
    }
    return std::make_unique<Drv260xDevice>(inputFd, driverFd);
}
