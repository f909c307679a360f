#include "IioTree.h"

#include "SensorTestRoot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace iiotree {

std::string devices() { return sensortest::root() + "/sys/bus/iio/devices"; }
std::string adcFolder() { return devices() + "/iio:device0"; }

namespace {

std::string fifoPath() { return sensortest::root() + "/dev/iio:device0"; }

} // namespace

void writeFile(const std::string& path, const std::string& text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::trunc);
    out << text;
    ASSERT_TRUE(out.good()) << path;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void removeAll()
{
    fs::remove_all(sensortest::root() + "/sys");
    fs::remove(fifoPath());
}

void buildEmpty()
{
    removeAll();
    fs::create_directories(devices());
}

void build()
{
    removeAll();
    writeFile(adcFolder() + "/name", std::string(adcName) + "\n");
    writeFile(adcFolder() + "/sampling_frequency", "1000\n");
    writeFile(adcFolder() + "/buffer/enable", "1\n");
    writeFile(adcFolder() + "/buffer/length", "2\n");
    writeFile(adcFolder() + "/trigger/current_trigger", "\n");
    for (int i = 0; i < adcChannels; ++i) {
        writeFile(adcFolder() + "/in_voltage" + std::to_string(i) + "/raw", "2048\n");
        writeFile(adcFolder() + "/in_voltage" + std::to_string(i) + "/scale", "0.805664062\n");
    }
    writeFile(adcFolder() + "/in_weird0/raw", "1\n");
    writeFile(devices() + "/trigger0/name", "sysfstrig0\n");
    ASSERT_EQ(::mkfifo(fifoPath().c_str(), 0644), 0);
}

void removeTriggerFolder()
{
    fs::remove_all(adcFolder() + "/trigger");
}

void setRaw(int channel, const std::string& text)
{
    writeFile(adcFolder() + "/in_voltage" + std::to_string(channel) + "/raw", text);
}

void capture(const std::vector<std::vector<uint16_t>>& scans)
{
    std::string bytes;
    for (const std::vector<uint16_t>& scan : scans) {
        for (uint16_t sample : scan) {
            bytes += char(sample & 0xFF);
            bytes += char(sample >> 8);
        }
    }
    // Read and write, so opening never waits for the reader.
    const int fd = ::open(fifoPath().c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    ::close(fd);
}

} // namespace iiotree
