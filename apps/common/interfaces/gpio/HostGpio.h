#pragma once

// The host's stand-in for a GPIO chip: a folder at the chip node's path under HU_ROOT. A
// requested line <offset> is the file "<folder>/<offset>" holding its value as "0\n" or
// "1\n"; every value it takes, the initial one included, is also appended to
// "<folder>/<offset>.log", so a test sees the order of the changes. Values are logical (an
// active-low line's file shows 1 where the pin is low); a released line's value file is
// removed.

#include "Gpio.h"

#include <string>

class HostGpioChip final : public GpioChip {
public:
    explicit HostGpioChip(std::string folder)
        : m_folder(std::move(folder))
    {
    }

    std::unique_ptr<GpioLine> requestOutput(unsigned offset, const char* consumer, int initial,
                                            bool activeLow = false) override;

    // True when the path is a folder, the form a host chip takes.
    static bool isHostChip(const std::string& path);

private:
    std::string m_folder;
};
