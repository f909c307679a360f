#include "displayspi.h"

#include "Log.h"
#include "SpiPort.h"

#include <iterator>
#include <span>

namespace {

struct RegisterStep {
    uint8_t reg;
    uint8_t value;
    int waitMs;
};

constexpr RegisterStep powerOn[] = {
    { 0x19, 0x01, 10 }, { 0x1F, 0x8C, 0 }, { 0x1F, 0x84, 10 }, { 0x1F, 0x94, 10 },
    { 0x1F, 0xD4, 5 },  { 0x28, 0x20, 0 }, { 0x28, 0x38, 40 }, { 0x28, 0x3C, 0 },
};
constexpr RegisterStep powerOff[] = {
    { 0x28, 0x3C, 0 },  { 0x28, 0x38, 40 }, { 0x28, 0x20, 0 }, { 0x1F, 0x94, 10 },
    { 0x1F, 0x84, 10 }, { 0x1F, 0x8C, 0 },  { 0x1F, 0x8D, 10 }, { 0x19, 0x00, 0 },
};
static_assert(std::size(powerOn) == 8 && std::size(powerOff) == 8);

constexpr SpiSettings frameSettings { 1000000, 8 };

} // namespace

DisplaySpi::DisplaySpi(const std::string& device, Clock& clock)
    : DelayedOpen(device, clock)
    , m_clock(clock)
{
}

DisplaySpi::~DisplaySpi() = default;

bool DisplaySpi::openDevice()
{
    m_port = openSpiPort(device());
    return m_port != nullptr;
}

bool DisplaySpi::writeRegister(uint8_t reg, uint8_t value)
{
    const uint8_t frame[4] = { 0x70, reg, 0x72, value };
    return m_port && m_port->write(frameSettings, frame, sizeof frame);
}

void DisplaySpi::setDisplay(bool on)
{
    if (!tryOpen())
        return;
    LOG(LogLight, "Swtiching display %s", on ? "on" : "off");
    bool failed = false;
    for (const RegisterStep& step : on ? std::span(powerOn) : std::span(powerOff)) {
        if (!writeRegister(step.reg, step.value))
            failed = true;
        if (step.waitMs)
            m_clock.sleep(int64_t(step.waitMs) * 1000000);
    }
    if (failed)
        LOG(Warn, "SPI transfer failed.");
}
