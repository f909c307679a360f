#include "hostiioport.h"

#include "Host.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string_view>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::string devicesFolder = "/sys/bus/iio/devices";
const std::string debugFolder = "/sys/kernel/debug/iio";

// The kernel's sysfs type names, at libiio's type numbers.
constexpr std::array<std::string_view, 32> typeNames {
    "voltage", "current", "power", "accel", "anglvel", "magn", "illuminance", "intensity",
    "proximity", "temp", "incli", "rot", "angl", "timestamp", "capacitance", "altvoltage",
    "cct", "pressure", "humidityrelative", "activity", "steps", "energy", "distance", "velocity",
    "concentration", "resistance", "ph", "uvindex", "electricalconductivity", "count", "index", "gravity",
};

int typeOf(std::string_view id)
{
    int best = IioPort::unknownType;
    size_t bestLength = 0;
    for (size_t i = 0; i < typeNames.size(); ++i) {
        if (id.starts_with(typeNames[i]) && typeNames[i].size() > bestLength) {
            best = int(i);
            bestLength = typeNames[i].size();
        }
    }
    return best;
}

// voltage2 before voltage10.
bool naturalLess(const std::string& a, const std::string& b)
{
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(uint8_t(a[i])) && std::isdigit(uint8_t(b[j]))) {
            size_t ei = i, ej = j;
            while (ei < a.size() && std::isdigit(uint8_t(a[ei])))
                ++ei;
            while (ej < b.size() && std::isdigit(uint8_t(b[ej])))
                ++ej;
            const unsigned long long na = std::strtoull(a.substr(i, ei - i).c_str(), nullptr, 10);
            const unsigned long long nb = std::strtoull(b.substr(j, ej - j).c_str(), nullptr, 10);
            if (na != nb)
                return na < nb;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    return a.size() - i < b.size() - j;
}

// Plain files in a folder, sorted; none when it is missing.
std::vector<std::string> filesIn(const std::string& folder, const std::string& except = {})
{
    std::vector<std::string> result;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file(error) && name != except)
            result.push_back(name);
    }
    std::sort(result.begin(), result.end());
    return result;
}

bool readText(const std::string& path, std::string& text)
{
    std::ifstream in(path);
    if (!in)
        return false;
    std::ostringstream content;
    content << in.rdbuf();
    text = content.str();
    while (!text.empty() && std::isspace(uint8_t(text.back())))
        text.pop_back();
    return true;
}

// 0, or -errno; only existing files are written, as sysfs has no way to add an attribute.
int writeText(const std::string& path, const std::string& text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    const ssize_t put = ::write(fd, text.data(), text.size());
    const int error = errno;
    ::close(fd);
    if (put != ssize_t(text.size()))
        return put < 0 ? -error : -EIO;
    return 0;
}

int readNumber(const std::string& path, long long& value)
{
    std::string text;
    if (!readText(path, text))
        return -ENOENT;
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long long number = std::strtoll(begin, &end, 10);
    if (end == begin || *end != '\0' || errno == ERANGE)
        return -EINVAL;
    value = number;
    return 0;
}

} // namespace

HostIioPort::~HostIioPort()
{
    destroyContext();
}

bool HostIioPort::createContext()
{
    destroyContext();
    const std::string root = host::path(devicesFolder);
    std::error_code error;
    if (!fs::is_directory(root, error)) {
        errno = ENOENT;
        return false;
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(root, error)) {
        std::string name;
        if (entry.is_directory(error) && readText(entry.path().string() + "/name", name))
            m_devices.push_back({ entry.path().filename().string(), name });
    }
    std::sort(m_devices.begin(), m_devices.end(),
              [](const Device& a, const Device& b) { return naturalLess(a.folder, b.folder); });
    return true;
}

void HostIioPort::destroyContext()
{
    destroyBuffer();
    m_channels.clear();
    m_folder.clear();
    m_devices.clear();
}

const HostIioPort::Device* HostIioPort::findDevice(const std::string& name) const
{
    // As libiio finds a device: by its id (the folder, "trigger1") or by its name.
    const auto found = std::find_if(m_devices.begin(), m_devices.end(),
                                    [&](const Device& d) { return d.folder == name || d.name == name; });
    return found == m_devices.end() ? nullptr : &*found;
}

bool HostIioPort::hasDevice(const std::string& name) const
{
    return findDevice(name) != nullptr;
}

bool HostIioPort::selectDevice(const std::string& name)
{
    destroyBuffer();
    m_channels.clear();
    m_folder.clear();
    const Device* found = findDevice(name);
    if (!found) {
        errno = ENODEV;
        return false;
    }
    m_folder = found->folder;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(devicePath(), error)) {
        const std::string folder = entry.path().filename().string();
        if (!entry.is_directory(error))
            continue;
        if (folder.starts_with("in_") || folder.starts_with("out_")) {
            const std::string_view id = std::string_view(folder).substr(folder.find('_') + 1);
            m_channels.push_back({ folder, typeOf(id) });
        }
    }
    std::sort(m_channels.begin(), m_channels.end(),
              [](const Channel& a, const Channel& b) { return naturalLess(a.folder, b.folder); });
    return true;
}

std::string HostIioPort::devicePath() const
{
    return host::path(devicesFolder + "/" + m_folder);
}

std::string HostIioPort::channelPath(unsigned channel) const
{
    return devicePath() + "/" + m_channels[channel].folder;
}

std::vector<std::string> HostIioPort::deviceAttributes() const
{
    return m_folder.empty() ? std::vector<std::string> {} : filesIn(devicePath(), "name");
}

std::vector<std::string> HostIioPort::debugAttributes() const
{
    return m_folder.empty() ? std::vector<std::string> {} : filesIn(host::path(debugFolder + "/" + m_folder));
}

std::vector<std::string> HostIioPort::bufferAttributes() const
{
    return m_folder.empty() ? std::vector<std::string> {} : filesIn(devicePath() + "/buffer");
}

int HostIioPort::writeBufferAttribute(const std::string& attribute, bool value)
{
    if (m_folder.empty())
        return -ENODEV;
    return writeText(devicePath() + "/buffer/" + attribute, value ? "1" : "0");
}

int HostIioPort::writeDeviceAttribute(const std::string& attribute, double value)
{
    if (m_folder.empty() || attribute == "name")
        return -ENODEV;
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return writeText(devicePath() + "/" + attribute, std::string(text, result.ptr));
}

int HostIioPort::setTrigger(const std::string& triggerName)
{
    const Device* trigger = findDevice(triggerName);
    if (m_folder.empty() || !trigger)
        return -ENODEV;
    // The kernel takes the trigger's name, whichever way it was found.
    return writeText(devicePath() + "/trigger/current_trigger", trigger->name);
}

int HostIioPort::channelType(unsigned channel) const
{
    return channel < m_channels.size() ? m_channels[channel].type : unknownType;
}

std::vector<std::string> HostIioPort::channelAttributes(unsigned channel) const
{
    return channel < m_channels.size() ? filesIn(channelPath(channel)) : std::vector<std::string> {};
}

void HostIioPort::enableChannel(unsigned channel, bool enable)
{
    if (channel < m_channels.size())
        m_channels[channel].enabled = enable;
}

bool HostIioPort::isChannelEnabled(unsigned channel) const
{
    return channel < m_channels.size() && m_channels[channel].enabled;
}

int HostIioPort::readChannelAttribute(unsigned channel, const std::string& attribute, long long& value)
{
    if (channel >= m_channels.size())
        return -EINVAL;
    return readNumber(channelPath(channel) + "/" + attribute, value);
}

int HostIioPort::writeChannelAttribute(unsigned channel, const std::string& attribute, long long value)
{
    if (channel >= m_channels.size())
        return -EINVAL;
    return writeText(channelPath(channel) + "/" + attribute, std::to_string(value));
}


bool HostIioPort::createBuffer(size_t samples)
{
    destroyBuffer();
    // The scan layout is fixed when the buffer is made, as the kernel's is.
    std::vector<ptrdiff_t> offsets;
    ptrdiff_t scan = 0;
    for (const Channel& channel : m_channels) {
        offsets.push_back(channel.enabled ? scan : -1);
        scan += channel.enabled ? 2 : 0;
    }
    if (m_folder.empty() || samples == 0 || scan == 0) {
        errno = m_folder.empty() ? ENODEV : EINVAL;
        return false;
    }
    m_fifo = ::open(host::path("/dev/" + m_folder).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (m_fifo < 0)
        return false;
    m_offsets = std::move(offsets);
    m_scan = scan;
    m_data.assign(samples * size_t(scan), 0);
    m_filled = 0;
    return true;
}

void HostIioPort::destroyBuffer()
{
    if (m_fifo >= 0)
        ::close(m_fifo);
    m_fifo = -1;
    m_data.clear();
    m_offsets.clear();
    m_scan = 0;
    m_filled = 0;
}

ssize_t HostIioPort::refillBuffer()
{
    if (m_fifo < 0)
        return -EBADF;
    const ssize_t got = ::read(m_fifo, m_data.data(), m_data.size());
    if (got < 0) {
        m_filled = 0;
        return -errno;
    }
    m_filled = size_t(got) - size_t(got) % size_t(m_scan);
    return ssize_t(m_filled);
}

IioPort::Samples HostIioPort::bufferSamples(unsigned channel) const
{
    if (m_fifo < 0 || channel >= m_offsets.size())
        return {};
    const uint8_t* end = m_data.data() + m_filled;
    if (m_offsets[channel] < 0)
        return { end, end, m_scan };
    return { m_data.data() + m_offsets[channel], end, m_scan };
}
