#pragma once

// One device on the motor bus as the bus layer lists it: the texts and versions of a knot,
// and the requests that fetch what is still missing (device info, device string, OEM version,
// second controller). The bus layer stores the texts that come back by block transfer and the
// second controller's version from the reply to 0x818.

#include "vlinkcore.h"

#include <array>
#include <cstdint>
#include <string>

// Commands a device entry sends to its knot.
enum VLinkDeviceCommand : uint16_t {
    VLinkCmdOemVersion = 0x808,
    VLinkCmdSecondVersion = 0x818,  // reply: second controller address, presence and version
    VLinkCmdSecondText = 0x819,     // the text comes back as block transfer 0x0301
};

struct VLinkSoftwareVersion {
    int32_t major { 0 };
    int32_t minor { 0 };
    int32_t patch { 0 };
    int32_t build { 0 };  // release-candidate number; 0 for a release
    bool operator==(const VLinkSoftwareVersion&) const = default;
};

struct VLinkVersion {
    int32_t major { 0 };
    int32_t minor { 0 };
    int32_t patch { 0 };
    bool operator==(const VLinkVersion&) const = default;
    bool known() const { return major || minor || patch; }
};

// A knot's device-info byte that says the device has no bootloader information to give.
constexpr uint8_t VLinkNoDeviceInfo = 255;

class VLinkDevice {
public:
    VLinkDevice() = default;
    virtual ~VLinkDevice() = default;
    VLinkDevice(const VLinkDevice&) = default;
    VLinkDevice& operator=(const VLinkDevice&) = default;

    virtual Knot* knot() const { return m_knot; }
    // Forgets the knot, texts and versions; the update flag stays.
    virtual void reset();

    void attachKnot(Knot* knot);
    // Marks the entry in use and asks the knot for its device info.
    void registerDevice();
    // Refreshes the versions from the knot and asks for whatever is still missing.
    void cycle();
    // The reply to 0x818: byte 3 address, byte 2 bit 7 presence, byte 2 bits 6-0, 1, 0 version.
    void setSecondVersion(uint32_t value);

    const std::string& name() const { return m_name; }
    void setName(std::string name) { m_name = std::move(name); }
    const std::string& secondText() const { return m_secondText; }
    void setSecondText(std::string text) { m_secondText = std::move(text); }

    bool present() const { return m_present; }
    void setPresent(bool present) { m_present = present; }
    bool updateFlag() const { return m_updateFlag; }
    void setUpdateFlag(bool flag) { m_updateFlag = flag; }
    // Two values the bus layer keeps per entry; -1 after reset.
    int32_t lastSent(int index) const { return m_lastSent[index & 1]; }
    void setLastSent(int index, int32_t value) { m_lastSent[index & 1] = value; }

    uint8_t secondControllerAddress() const { return m_secondControllerAddress; }
    bool hasSecondController() const { return m_secondController; }
    bool secondControllerPresent() const { return m_secondControllerPresent; }
    const VLinkSoftwareVersion& softwareVersion() const { return m_software; }
    const VLinkVersion& bootloaderVersion() const { return m_bootloader; }
    const VLinkVersion& secondVersion() const { return m_secondSoftware; }

    // Knot queries; 0 or false without a knot.
    uint8_t infoByte() const;
    uint8_t knotType() const;
    uint16_t knotSerial() const;
    bool versionIsZero() const;  // the knot announces 0.0.0
    bool hasDeviceInfo() const { return infoByte() != 0; }
    bool bootloaderVersionKnown() const { return m_bootloader.known(); }
    bool softwareVersionKnown() const;
    bool secondVersionKnown() const { return m_secondSoftware.known(); }

    // Requests through the command queue (device info as a bootloader frame).
    bool ensureDeviceInfo();
    void requestOemVersion();
    void requestDeviceString();  // only from knots that serve one

protected:
    void requestDeviceInfo();
    void sendCommand(uint16_t code);

private:
    std::string m_name;
    std::string m_secondText;
    uint8_t m_secondControllerAddress { 0 };
    bool m_secondController { false };  // the knot's device-info flags bit 1
    bool m_secondControllerPresent { false };
    bool m_present { false };
    std::array<int32_t, 2> m_lastSent { -1, -1 };
    VLinkSoftwareVersion m_software;
    VLinkVersion m_bootloader;
    VLinkVersion m_secondSoftware;
    Knot* m_knot { nullptr };
    bool m_updateFlag { false };
};
