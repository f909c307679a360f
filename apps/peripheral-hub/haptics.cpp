#include "haptics.h"

#include "Log.h"
#include "boardinfo.h"

#include "gen/Paths.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <exception>

namespace {

constexpr int maxFailures = 41;
constexpr int attempts = 3;
// What the driver takes when its own calibration failed.
constexpr uint8_t defaultGain = 2;
constexpr uint8_t defaultCompensation = 12;
constexpr uint8_t defaultBackEmf = 108;

uint32_t storedValue(BoardInfo& info, const char* name)
{
    uint32_t value = 0;
    return info.getInt(name, value) ? value : 0;
}

} // namespace

Haptics::Haptics(Clock& clock)
    : DelayedOpen(gen::paths::vibrationDriverDevice, clock)
    , m_clock(clock)
{
    m_effect.type = FF_RUMBLE;
    m_effect.id = -1;
    m_effect.replay.length = 100;
    m_effect.u.rumble.strong_magnitude = 127;
    m_effect.u.rumble.weak_magnitude = 0;
}

Haptics::~Haptics()
{
    close();
}

bool Haptics::openDevice()
{
    if (m_givenUp)
        return false;
    if (!m_device)
        m_device = openHapticDevice(gen::paths::vibrationInputDevice, gen::paths::vibrationDriverDevice);
    return m_device != nullptr;
}

void Haptics::close()
{
    m_device.reset();
    m_effect.id = -1;
}

void Haptics::setEffect(int amplitude, float length)
{
    LOG(DebugMost, "Setting effect with amplitude %i%% (0x%04x) and length %.3fs(%i)", amplitude,
        unsigned(m_effect.u.rumble.weak_magnitude), double(length), int(m_effect.replay.length));
    // The amplitude is the shared percentage: taken within its limits before the product.
    m_effect.u.rumble.strong_magnitude = uint16_t(127 * std::clamp(amplitude, 0, 100) / 100);
    // The length comes from shared memory: kept within what the effect can hold.
    m_effect.replay.length = std::isfinite(length) ? uint16_t(std::clamp(length, 0.0f, 65.535f) * 1000.0f) : 0;
    if (!m_device) {
        errno = EBADF;
    } else if (m_device->upload(m_effect)) {
        return;
    }
    const int error = errno;
    LOG(Error, "vibration set effect (amplitude = %i, duration = %f, id = %i)", amplitude, double(length),
        int(m_effect.id));
    errno = error;
    THROW_SYSTEM_ERROR("ioctl");
}

void Haptics::play()
{
    if (!m_device)
        errno = EBADF;
    else if (m_device->play(m_effect.id))
        return;
    THROW_SYSTEM_ERROR("vibration play");
}

void Haptics::vibrate(int amplitude, float length)
{
    const int64_t now = m_clock.now();
    if (now - m_lastPlay < (int64_t(m_effect.replay.length) + 100) * 1'000'000) {
        LOG(LogAll, "Previous vibration still playing, skipping");
        return;
    }
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (!tryOpen())
            continue;
        try {
            setEffect(amplitude, length);
            play();
            break;
        } catch (const std::exception&) {
            // Logged where it was raised; the device is opened afresh for the next attempt.
            close();
            restart();
        }
    }
    m_lastPlay = m_clock.now();
}

void Haptics::fail(const char* text)
{
    LOG(Error, "%s", text);
    close();
    ++m_failures;
    if (m_failures > maxFailures) {
        LOG(Error, "Haptics permanently failed");
        // Kept closed: no later open attempt, by the retry logic or anyone else, succeeds.
        m_givenUp = true;
        setState(Failed);
        return;
    }
    restart();
}

bool Haptics::calibrateStep(std::string& label)
{
    try {
        switch (m_calibrationState) {
        case 0:
            if (!waitOpen() || !m_device)
                THROW_SYSTEM_ERROR("Could not open devices");
            if (!m_device->startCalibration())
                THROW_SYSTEM_ERROR("ioctl failed, while starting vibrations calibration");
            label = "Calibration is ongoing";
            m_calibrationState = 1;
            return true;
        case 1: {
            bool running = false;
            if (!m_device || !m_device->calibrationRunning(running))
                THROW_SYSTEM_ERROR("ioctl failed, while checking vibrations calibration");
            if (!running)
                m_calibrationState = 2;
            return true;
        }
        case 2: {
            LOG(LogLight, "Calibration finished");
            HapticDevice::Calibration result {};
            if (!m_device || !m_device->readCalibration(result))
                THROW_SYSTEM_ERROR("ioctl failed, while reading from vibrations driver");
            BoardInfo info;
            info.load();
            if (result[0] != 0) {
                LOG(Error, "Calibration failed");
                label = "Calibration was not successful";
                result = { 0, defaultGain, defaultCompensation, defaultBackEmf };
            } else {
                LOG(LogLight, "Calibration successful");
                char text[64];
                std::snprintf(text, sizeof text, "BEMF_GAIN=0x%02x, CAL_COMP=0x%02x, A_CAL_BEMF=0x%02x", result[1],
                              result[2], result[3]);
                label = text;
            }
            info.setInt(gen::paths::hwInfoBemfGain, result[1]);
            info.setInt(gen::paths::hwInfoCalComp, result[2]);
            info.setInt(gen::paths::hwInfoCalBemf, result[3]);
            m_calibrationState = 0;
            return false;
        }
        default:
            return false;
        }
    } catch (const std::exception&) {
        label = "Calibration Error. Check log-file for more information";
        m_calibrationState = 0;
        return false;
    }
}

bool Haptics::restoreCalibration()
{
    BoardInfo info;
    info.load();
    const HapticDevice::Calibration stored = { 0, uint8_t(storedValue(info, gen::paths::hwInfoBemfGain)),
                                               uint8_t(storedValue(info, gen::paths::hwInfoCalComp)),
                                               uint8_t(storedValue(info, gen::paths::hwInfoCalBemf)) };
    const bool open = waitOpen();
    if (open && !m_device->writeCalibration(stored)) {
        fail("ioctl failed, while reading from vibrations driver");
        return false;
    }
    return open;
}
