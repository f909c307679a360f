#include "GpiodChip.h"

#include <gpiod.h>

namespace {

class GpiodLine final : public GpioLine {
public:
    explicit GpiodLine(gpiod_line* line)
        : m_line(line)
    {
    }
    ~GpiodLine() override { gpiod_line_release(m_line); }
    GpiodLine(const GpiodLine&) = delete;
    GpiodLine& operator=(const GpiodLine&) = delete;

    bool setValue(int value) override { return gpiod_line_set_value(m_line, value ? 1 : 0) == 0; }

private:
    gpiod_line* m_line;
};

} // namespace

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
    gpiod_line* line = gpiod_chip_get_line(m_chip, offset);
    const int flags = activeLow ? GPIOD_LINE_REQUEST_FLAG_ACTIVE_LOW : 0;
    if (!line || gpiod_line_request_output_flags(line, consumer, flags, initial ? 1 : 0) != 0)
        return nullptr;
    return std::make_unique<GpiodLine>(line);
}
