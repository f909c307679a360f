#include "HostHapticDevice.h"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

HostHapticDevice::HostHapticDevice(std::string inputFile, std::string driverFile)
    : m_input(std::move(inputFile))
    , m_driver(std::move(driverFile))
{
}

bool HostHapticDevice::isHostNode(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool HostHapticDevice::append(const std::string& file, const std::string& line)
{
    std::ofstream out(file, std::ios::app);
    out << line << '\n';
    out.flush();
    if (out)
        return true;
    errno = EIO;
    return false;
}

std::string HostHapticDevice::driverLine(const std::string& key)
{
    std::ifstream in(m_driver);
    std::string found;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key + " ", 0) == 0)
            found = line.substr(key.size() + 1);
    }
    return found;
}

bool HostHapticDevice::upload(ff_effect& effect)
{
    // As the kernel does: a new effect gets the next free id.
    if (effect.id < 0)
        effect.id = m_nextId++;
    return append(m_input, "effect " + std::to_string(effect.id) + " " + std::to_string(effect.u.rumble.strong_magnitude)
                               + " " + std::to_string(effect.replay.length));
}

bool HostHapticDevice::play(int16_t effectId)
{
    return append(m_input, "play " + std::to_string(effectId));
}

bool HostHapticDevice::startCalibration()
{
    std::istringstream(driverLine("busy")) >> m_busyLeft;
    return true;
}

bool HostHapticDevice::calibrationRunning(bool& running)
{
    running = m_busyLeft > 0;
    if (m_busyLeft > 0)
        --m_busyLeft;
    return true;
}

bool HostHapticDevice::readCalibration(Calibration& result)
{
    std::istringstream line(driverLine("result"));
    result = {};
    for (uint8_t& byte : result) {
        unsigned value = 0;
        if (line >> value)
            byte = uint8_t(value);
    }
    return true;
}

bool HostHapticDevice::writeCalibration(const Calibration& stored)
{
    std::string line = "write";
    for (uint8_t byte : stored)
        line += " " + std::to_string(byte);
    return append(m_driver, line);
}
