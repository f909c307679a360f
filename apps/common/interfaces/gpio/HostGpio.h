#pragma once

// The host's stand-in for a GPIO chip: a folder at the chip node's path under HU_ROOT. A
// requested line <offset> is the file "<folder>/<offset>" holding its logical value as "0\n"
// or "1\n" (an active-low line's file shows 1 where the pin is low), and
// "<folder>/<offset>.active_low" records whether the pin level is the inverse of that value
// ("1\n") or not ("0\n").
//   output  every value it takes, the initial one included, is also appended to
//           "<folder>/<offset>.log", so a test sees the order of the changes. A released
//           output's value file is removed; its log stays.
//   input   the test writes the file in place; an inotify watch (IN_CLOSE_WRITE) on it is the
//           event descriptor, and each write that changes the value is one rising or falling
//           event, taken by readEvent. A file missing at the request is created inactive; the
//           file is the test's and stays when the line is released.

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
    std::unique_ptr<GpioLine> requestBothEdges(unsigned offset, const char* consumer, bool activeLow) override;

    // True when the path is a folder, the form a host chip takes.
    static bool isHostChip(const std::string& path);

private:
    std::string m_folder;
};
