/*
 * Chooses the GPIO implementation once, at opening: a folder under a non-empty root gives the host
 * chip, everything else goes to libgpiod.
 */
#include "Gpio.h"

#include "GpiodChip.h"
#include "Host.h"
#include "HostGpio.h"

#include <cerrno>

std::unique_ptr<GpioChip> openGpioChip(std::string_view fixedPath)
{
    const std::string path = host::path(fixedPath);
    if (!host::root().empty() && HostGpioChip::isHostChip(path))
        return std::make_unique<HostGpioChip>(path);
    auto chip = std::make_unique<GpiodChip>(path);
    if (chip->isOpen())
        return chip;
    // Destroying the chip may change errno, which the caller needs.
    const int error = errno;
    chip.reset();
    errno = error;
    return nullptr;
}
