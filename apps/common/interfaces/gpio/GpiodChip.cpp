/*
 * Maps the GPIO interface onto libgpiod: the chip object owns the open chip, and each successful
 * request returns a GpiodLine that holds the line until it is destroyed. Active-low is passed as a
 * request flag, so the library does the inversion and values here stay logical.
 */
#include "GpiodChip.h"

#include <cerrno>
#include <gpiod.h>

namespace {

// Owns the request, not the gpiod_line itself, which belongs to the chip. Closing the chip frees
// its lines, so destroy each GpiodLine before its GpiodChip.
class GpiodLine final : public GpioLine {
public:
    GpiodLine(gpiod_line* line, bool events)
        : m_line(line)
        , m_events(events)
    {
    }
    ~GpiodLine() override { gpiod_line_release(m_line); }
    GpiodLine(const GpiodLine&) = delete;
    GpiodLine& operator=(const GpiodLine&) = delete;

    bool setValue(int value) override { return gpiod_line_set_value(m_line, value ? 1 : 0) == 0; }
    int value() override { return gpiod_line_get_value(m_line); }
    int eventFd() const override { return m_events ? gpiod_line_event_get_fd(m_line) : -1; }
    bool readEvent(GpioEdge& edge) override
    {
        // libgpiod waits here when no event is queued, so call this after eventFd() has turned
        // readable.
        gpiod_line_event event {};
        if (gpiod_line_event_read(m_line, &event) != 0)
            return false;
        edge = event.event_type == GPIOD_LINE_EVENT_RISING_EDGE ? GpioEdge::Rising : GpioEdge::Falling;
        return true;
    }

private:
    gpiod_line* m_line;
    bool m_events;
};

} // namespace

// A failed open does not throw; it leaves m_chip null for isOpen() to report.
GpiodChip::GpiodChip(const std::string& path)
    : m_chip(gpiod_chip_open(path.c_str()))
{
}

GpiodChip::~GpiodChip()
{
    if (m_chip)
        gpiod_chip_close(m_chip);
}

std::unique_ptr<GpioLine> GpiodChip::requestOutput(unsigned offset, const char* consumer, int initial, bool activeLow)
{
    // Needs an open chip: m_chip is not checked here.
    gpiod_line* line = gpiod_chip_get_line(m_chip, offset);
    const int flags = activeLow ? GPIOD_LINE_REQUEST_FLAG_ACTIVE_LOW : 0;
    if (!line || gpiod_line_request_output_flags(line, consumer, flags, initial ? 1 : 0) != 0)
        return nullptr;
    return std::make_unique<GpiodLine>(line, false);
}

std::unique_ptr<GpioLine> GpiodChip::requestBothEdges(unsigned offset, const char* consumer, bool activeLow)
{
    gpiod_line* line = gpiod_chip_get_line(m_chip, offset);
    const int flags = activeLow ? GPIOD_LINE_REQUEST_FLAG_ACTIVE_LOW : 0;
    if (!line || gpiod_line_request_both_edges_events_flags(line, consumer, flags) != 0)
        return nullptr;
    return std::make_unique<GpiodLine>(line, true);
}
