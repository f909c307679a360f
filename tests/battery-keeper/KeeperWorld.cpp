#include "KeeperWorld.h"

#include <cmath>
#include <filesystem>
#include <sys/stat.h>

namespace bktest {

namespace {

constexpr const char* adcFolder = "/sys/bus/iio/devices/iio:device0";
constexpr int adcChannels = 10;

} // namespace

int countOf(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

KeeperWorld::KeeperWorld(bool withSettings)
{
    for (const char* folder : { "/dev/gpiochip0", "/dev/gpiochip5", "/dev/gpiochip6", "/home/root" })
        std::filesystem::create_directories(root().path(folder));
    testsupport::writeFile(root().path(adcFolder) + "/name", "2198000.adc\n");
    for (int channel = 0; channel < adcChannels; ++channel) {
        const std::string folder = root().path(adcFolder) + "/in_voltage" + std::to_string(channel);
        testsupport::writeFile(folder + "/raw", "0\n");
        testsupport::writeFile(folder + "/sampling_frequency", "1000\n");
    }
    writeKey(testKey);
    if (withSettings)
        settings = std::make_unique<testsupport::SettingsManager>();
}

void KeeperWorld::setCount(int position, int count)
{
    testsupport::replaceFile(root().path(adcFolder) + "/in_voltage" + std::to_string(position) + "/raw",
                           std::to_string(count) + "\n");
}

void KeeperWorld::setVolts(int position, float volts)
{
    setCount(position, int(std::lround(volts / adcScale)));
}

void KeeperWorld::setRole(const std::string& text)
{
    testsupport::writeFile(root().path("/sys/bus/i2c/devices/1-0060/state"), text);
}

void KeeperWorld::removeRole()
{
    std::filesystem::remove(root().path("/sys/bus/i2c/devices/1-0060/state"));
}

void KeeperWorld::writeKey(const std::string& text, mode_t mode)
{
    const std::string path = root().path("/etc/battery-keeper/auth.key");
    std::filesystem::remove(path);
    testsupport::writeFile(path, text);
    ::chmod(path.c_str(), mode);
}

void KeeperWorld::setInput(int chip, int offset, int value)
{
    testsupport::writeFile(root().path("/dev/gpiochip" + std::to_string(chip)) + "/" + std::to_string(offset),
                           value ? "1\n" : "0\n");
}

std::string KeeperWorld::line(int chip, int offset, bool log) const
{
    return testsupport::readFile(root().path("/dev/gpiochip" + std::to_string(chip)) + "/" + std::to_string(offset)
                                 + (log ? ".log" : ""));
}

void KeeperWorld::attachGauge(const std::string& key)
{
    gauge = std::make_unique<GaugePeer>(root().path("/dev/ttymxc5"), key);
}

void KeeperWorld::startProgram()
{
    program = start(BATTERY_KEEPER_BINARY, "battery-keeper");
    program->waitForLog("Connected after", "battery-keeper");
}

bool KeeperWorld::awaitLog(const std::string& text, int times)
{
    return eventually([&] { return countOf(program->log(), text) >= times || !program->running(); })
        && countOf(program->log(), text) >= times;
}

} // namespace bktest
