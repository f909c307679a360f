#pragma once

// The host's stand-in for IIO: libiio's local backend reads the real /sys and cannot be
// pointed at a test root, so under HU_ROOT this port reads a small tree that the test writes.
// It keeps the kernel's names where it can, but gives each channel a folder of its own, so a
// channel's identifier never has to be parsed out of an attribute's file name:
//
//   <root>/sys/bus/iio/devices/<folder>/name          the device's name ("2198000.adc"); every
//                                                      folder with a name file is a device,
//                                                      triggers ("sysfstrig0") included,
//                                                      found by name or by the folder as id
//   <root>/sys/bus/iio/devices/<folder>/<attribute>   device attributes: the other plain files
//   <root>/sys/bus/iio/devices/<folder>/buffer/<attribute>          buffer attributes
//   <root>/sys/bus/iio/devices/<folder>/trigger/current_trigger     setTrigger writes the name
//   <root>/sys/bus/iio/devices/<folder>/in_<id>/<attribute>         one folder per channel
//                                                      (in_ or out_, then the id: in_voltage3)
//   <root>/sys/kernel/debug/iio/<folder>/<attribute>  debug attributes
//   <root>/dev/<folder>                               a FIFO: the buffered capture
//
// Channels are listed in the natural order of their folder names (voltage2 before voltage10).
// A channel's type is the kernel's type name its id starts with ("voltage", "accel",
// "intensity", "illuminance" for light ...); any other id is of unknown type. Attribute values
// are decimal text; only attributes whose files exist can be written.
//
// Capture: each scan is one 16-bit little-endian sample per enabled channel, in channel
// order. A refill takes what the FIFO holds, up to one buffer, in whole scans; an empty FIFO
// is -EAGAIN. The FIFO is held open for writing too, so a test's writer may come and go
// without the loop ever seeing a hang-up.

#include "iioport.h"

class HostIioPort final : public IioPort {
public:
    HostIioPort() = default;
    ~HostIioPort() override;
    HostIioPort(const HostIioPort&) = delete;
    HostIioPort& operator=(const HostIioPort&) = delete;

    bool createContext() override;
    void destroyContext() override;
    unsigned deviceCount() const override { return unsigned(m_devices.size()); }
    bool hasDevice(const std::string& name) const override;
    bool selectDevice(const std::string& name) override;
    bool hasSelectedDevice() const override { return !m_folder.empty(); }

    std::vector<std::string> deviceAttributes() const override;
    std::vector<std::string> debugAttributes() const override;
    std::vector<std::string> bufferAttributes() const override;
    int writeBufferAttribute(const std::string& attribute, bool value) override;
    int writeDeviceAttribute(const std::string& attribute, double value) override;
    int setTrigger(const std::string& triggerName) override;

    unsigned channelCount() const override { return unsigned(m_channels.size()); }
    int channelType(unsigned channel) const override;
    std::vector<std::string> channelAttributes(unsigned channel) const override;
    void enableChannel(unsigned channel, bool enable) override;
    bool isChannelEnabled(unsigned channel) const override;
    int readChannelAttribute(unsigned channel, const std::string& attribute, long long& value) override;
    int writeChannelAttribute(unsigned channel, const std::string& attribute, long long value) override;

    bool createBuffer(size_t samples) override;
    void destroyBuffer() override;
    bool hasBuffer() const override { return m_fifo >= 0; }
    int bufferPollFd() override { return m_fifo >= 0 ? m_fifo : -EBADF; }
    ssize_t refillBuffer() override;
    Samples bufferSamples(unsigned channel) const override;

private:
    struct Device {
        std::string folder;
        std::string name;
    };
    struct Channel {
        std::string folder; // in_voltage3
        int type { unknownType };
        bool enabled { false };
    };

    const Device* findDevice(const std::string& name) const;
    std::string devicePath() const;
    std::string channelPath(unsigned channel) const;

    std::vector<Device> m_devices;
    std::string m_folder; // the selected device's folder
    std::vector<Channel> m_channels;
    int m_fifo { -1 };
    std::vector<ptrdiff_t> m_offsets; // of each channel in a scan, -1 when not captured
    ptrdiff_t m_scan { 0 };
    std::vector<uint8_t> m_data;
    size_t m_filled { 0 };
};
