#include "Drv260xDevice.h"

#include <cerrno>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// The control requests of the driver's kernel module.
constexpr unsigned long startCalibrationRequest = 0x6B00;
constexpr unsigned long calibrationStatusRequest = 0x80016B01;
constexpr unsigned long readCalibrationRequest = 0x80046B02;
constexpr unsigned long writeCalibrationRequest = 0x40046B03;

} // namespace

Drv260xDevice::Drv260xDevice(int inputFd, int driverFd)
    : m_input(inputFd)
    , m_driver(driverFd)
{
}

Drv260xDevice::~Drv260xDevice()
{
    ::close(m_input);
    ::close(m_driver);
}

bool Drv260xDevice::upload(ff_effect& effect)
{
    return ::ioctl(m_input, EVIOCSFF, &effect) >= 0;
}

bool Drv260xDevice::play(int16_t effectId)
{
    input_event event {};
    event.type = EV_FF;
    event.code = uint16_t(effectId);
    event.value = 1;
    const ssize_t written = ::write(m_input, &event, sizeof event);
    if (written == ssize_t(sizeof event))
        return true;
    if (written >= 0)
        errno = EIO;
    return false;
}

bool Drv260xDevice::startCalibration()
{
    return ::ioctl(m_driver, startCalibrationRequest) >= 0;
}

bool Drv260xDevice::calibrationRunning(bool& running)
{
    uint8_t status = 0;
    if (::ioctl(m_driver, calibrationStatusRequest, &status) < 0)
        return false;
    running = status != 0;
    return true;
}

bool Drv260xDevice::readCalibration(Calibration& result)
{
    return ::ioctl(m_driver, readCalibrationRequest, result.data()) >= 0;
}

bool Drv260xDevice::writeCalibration(const Calibration& stored)
{
    Calibration block = stored;
    return ::ioctl(m_driver, writeCalibrationRequest, block.data()) >= 0;
}
