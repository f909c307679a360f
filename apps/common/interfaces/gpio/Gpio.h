#pragma once

// GPIO lines of one chip. On the device the chip is the kernel's character device
// (GpiodChip.h, libgpiod); under a root a folder at the node's path selects the host stand-in
// (HostGpio.h), where each requested line is a file holding its value. Callers never know
// which one they have.

#include <memory>
#include <string_view>

enum class GpioEdge { Rising, Falling };

class GpioLine {
public:
    virtual ~GpioLine() = default;
    // 0 or 1; false with errno set when the line could not be set.
    virtual bool setValue(int value) = 0;
    // The logical value (active-low already applied): 0 or 1, -1 with errno set on failure.
    virtual int value() = 0;
    // An input with edge events: the descriptor that turns readable while an event waits,
    // -1 for an output.
    virtual int eventFd() const { return -1; }
    // Takes one waiting edge event; false with errno set when none could be read.
    virtual bool readEvent(GpioEdge& edge) = 0;
};

class GpioChip {
public:
    virtual ~GpioChip() = default;
    // The line as an output owned by consumer, starting at initial; values are logical, so an
    // active-low line drives 0 for 1. Destroying the line releases it. Null with errno set.
    virtual std::unique_ptr<GpioLine> requestOutput(unsigned offset, const char* consumer, int initial,
                                                    bool activeLow = false) = 0;
    // The line as an input reporting both edges, its value inverted when activeLow. Null with
    // errno set.
    virtual std::unique_ptr<GpioLine> requestBothEdges(unsigned offset, const char* consumer, bool activeLow) = 0;
};

// Opens the chip at a fixed path ("/dev/gpiochip0", joined to HU_ROOT here). Null with errno
// set when it cannot be opened.
std::unique_ptr<GpioChip> openGpioChip(std::string_view fixedPath);
