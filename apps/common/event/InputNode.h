#pragma once

// An input node read without blocking, one record at a time. On the unit it is an evdev device
// giving the kernel's input_event (16 bytes on the 32-bit device, 24 on a 64-bit host). Under a
// host root it is a FIFO carrying host input records of one layout for every word size, so that
// a writer and a reader of different word sizes (an armhf gui under an emulator, a native
// gui-inject) agree; openInputNode chooses by the node.

#include <array>
#include <cstdint>
#include <linux/input.h>
#include <memory>
#include <string>

// The record of a host run's input FIFO: input_event as a 64-bit host lays it out. The time is
// on the monotonic clock, or zero for "made when read".
struct HostInputRecord {
    int64_t seconds { 0 };
    int64_t microseconds { 0 };
    uint16_t type { 0 };
    uint16_t code { 0 };
    int32_t value { 0 };
};
static_assert(sizeof(HostInputRecord) == 24, "the host input record is the same on every word size");

class InputNode {
public:
    virtual ~InputNode() = default;
    // The next whole record; false when none is waiting (or at the end, or on an error).
    virtual bool read(input_event& event) = 0;
};

// The absolute axes a node reports, each with the range of its values; a FIFO's record of
// another axis, or beyond its range, is no record a writer made. Without any set, every axis
// with every value.
class InputAxes {
public:
    void set(uint16_t code, int32_t minimum, int32_t maximum);
    bool holds(uint16_t code, int32_t value) const;

private:
    struct Range {
        bool known { false };
        int32_t minimum { 0 };
        int32_t maximum { 0 };
    };
    std::array<Range, ABS_CNT> m_ranges {};
    bool m_bounded { false };
};

// The axes of the multi-touch panel over a screen of width x height pixels: it reports doubled
// coordinates with its axes crossed (its X is the screen's y), up to 16 slots and tracking ids
// of 16 bits (-1 ends a touch).
InputAxes touchPanelAxes(int width, int height);

// Opens the node at `path` (joined with the root already) read-only and non-blocking: a FIFO
// of host records, otherwise the kernel's device. A FIFO takes absolute values only of the
// axes given, within their ranges (the kernel's device delivers whole records of its own
// axes). Null with errno set when it cannot.
std::unique_ptr<InputNode> openInputNode(const std::string& path, const InputAxes& axes = {});
