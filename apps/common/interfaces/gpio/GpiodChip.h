/*
 * Declares the libgpiod chip, which owns its handle from construction to destruction; check
 * isOpen() before requesting lines.
 */
#pragma once

// The device's GPIO chip through libgpiod.

#include "Gpio.h"

#include <string>

// Declared here so that users of this header need not include gpiod.h.
struct gpiod_chip;

class GpiodChip final : public GpioChip {
public:
    explicit GpiodChip(const std::string& path);
    ~GpiodChip() override;
    // A copy would close the same handle twice.
    GpiodChip(const GpiodChip&) = delete;
    GpiodChip& operator=(const GpiodChip&) = delete;

    bool isOpen() const { return m_chip != nullptr; }
    std::unique_ptr<GpioLine> requestOutput(unsigned offset, const char* consumer, int initial,
                                            bool activeLow = false) override;
    std::unique_ptr<GpioLine> requestBothEdges(unsigned offset, const char* consumer, bool activeLow) override;

private:
    gpiod_chip* m_chip { nullptr };
};
