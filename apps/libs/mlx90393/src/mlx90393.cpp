#include "mlx90393.h"

#include "Log.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <time.h>

namespace {

void pause(long microseconds)
{
    timespec span { 0, microseconds * 1000 };
    while (nanosleep(&span, &span) < 0 && errno == EINTR) {
    }
}

uint16_t word(const uint8_t* at)
{
    return uint16_t(at[0] << 8 | at[1]);
}

} // namespace

void Mlx90393::open(const std::string& path)
{
    port = openSpiPort(path);
    if (!port)
        THROW_SYSTEM_ERROR("open");
}

void Mlx90393::close()
{
    port.reset();
}

void Mlx90393::transferFailed()
{
    const std::string text = std::string("SPI transfer: ") + std::strerror(errno);
    LOG_REPEATED(m_transferFailures, Error, "%s", text.c_str());
    throw std::runtime_error(text);
}

void Mlx90393::transferBytes(const uint8_t* tx, uint8_t* rx, size_t length)
{
    if (!port)
        errno = EBADF;
    if (!port || !port->transfer(transferTemplate, tx, rx, length))
        transferFailed();
    LOG_REPEATED_END(m_transferFailures);
}

void Mlx90393::write(const uint8_t* tx, size_t length)
{
    if (!port)
        errno = EBADF;
    if (!port || !port->write(transferTemplate, tx, length))
        transferFailed();
    LOG_REPEATED_END(m_transferFailures);
}

void Mlx90393::command(uint8_t code)
{
    const auto rx = transfer<2>({ code, 0 });
    status = rx[1];
    LOG(DebugLight, "CMD[%02x]: %s", code, statusText().c_str());
}

void Mlx90393::writeRegister(uint8_t reg, uint16_t value)
{
    const auto rx = transfer<5>({ WriteRegister, uint8_t(value >> 8), uint8_t(value & 0xFF), uint8_t(reg * 4), 0 });
    status = rx[4];
    LOG(DebugLight, "REG[%02x] = %04x: %s", reg, value, statusText().c_str());
}

std::string Mlx90393::statusText() const
{
    struct Flag {
        uint8_t bit;
        const char* text;
    };
    // Bit 3 reads " SINGLE" as bit 5 does; the log has always shown it that way.
    static constexpr Flag flags[] = {
        { 7, " BURST" }, { 5, " SINGLE" }, { 6, " WOC" }, { 4, " ERROR" }, { 3, " SINGLE" }, { 2, " RESET" },
    };
    std::string text;
    for (const Flag& flag : flags) {
        if (status & (1u << flag.bit))
            text += flag.text;
    }
    text += ' ';
    text += std::to_string(status & 3);
    return text;
}

void Mlx90393::init(uint32_t clockHz, uint32_t gainSelect, uint32_t resolutionSelect, bool compensation)
{
    transferTemplate.speedHz = clockHz;
    gain = gainSelect;
    resolution = resolutionSelect;
    temperatureCompensation = compensation;

    command(Reset);
    pause(1500);
    command(ExitMode);
    pause(5000);
    // Burst of all four channels over SPI, with or without temperature compensation.
    writeRegister(1, compensation ? 0x47C0 : 0x43C0);
    writeRegister(0, uint16_t((gain << 4) & 0xFFF0));
    // The same resolution on all three axes, digital filter 2, oversampling 1.
    writeRegister(2, uint16_t(((resolution << 5 | resolution << 7 | resolution << 9) + 9) & 0xFFE9));
    for (uint8_t offsetRegister : { 4, 5, 6 })
        writeRegister(offsetRegister, 0x8000);
    command(StartBurstZyxt);
}

void Mlx90393::readMeasurement()
{
    const auto rx = transfer<10>({ ReadMeasurementZyxt, 0, 0, 0, 0, 0, 0, 0, 0, 0 });
    status = rx[1];
    temperature = word(&rx[2]);
    temperatureFresh = true;
    x = decodeField(word(&rx[4]));
    y = decodeField(word(&rx[6]));
    z = decodeField(word(&rx[8]));
}

int32_t Mlx90393::decodeField(uint16_t value) const
{
    // Two's complement only without compensation at the two finest resolutions; otherwise
    // the chip codes the field offset binary around 0x8000.
    if (!temperatureCompensation && resolution <= 1)
        return int16_t(value);
    return int16_t(value ^ 0x8000);
}

void MagnetAngle::update(float fieldX, float fieldY)
{
    angle = std::atan2(fieldY, fieldX) * 57.295776f;
    if (angle < minAngle || angle > maxAngle) {
        weight = 0;
        return;
    }
    offset = scale * angle;
    weight = angle >= 0 ? (maxAngle - angle) / maxAngle : (minAngle - angle) / minAngle;
}
