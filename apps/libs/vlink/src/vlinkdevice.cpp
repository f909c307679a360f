#include "vlinkdevice.h"

#include "vlinkboot.h"
#include "vlinkcmd.h"

namespace {

// Device-info flag bit 1: the device has a second controller.
constexpr uint8_t SecondControllerFlag = 0x02;

} // namespace

void VLinkDevice::reset()
{
    m_name.clear();
    m_secondText.clear();
    m_secondControllerAddress = 0;
    m_secondController = false;
    m_secondControllerPresent = false;
    m_present = false;
    m_lastSent = { -1, -1 };
    m_software = {};
    m_bootloader = {};
    m_secondSoftware = {};
    m_knot = nullptr;
}

void VLinkDevice::attachKnot(Knot* knot)
{
    m_knot = knot;
    if (knot)
        m_secondController = knot->deviceInfo.flags & SecondControllerFlag;
}

void VLinkDevice::registerDevice()
{
    m_present = true;
    if (m_knot && m_knot->deviceInfo.info != VLinkNoDeviceInfo)
        requestDeviceInfo();
}

void VLinkDevice::cycle()
{
    if (!m_knot)
        return;
    const Knot& knot = *m_knot;
    m_software = {};
    m_bootloader = {};
    m_secondController = knot.deviceInfo.flags & SecondControllerFlag;
    if (knot.major || knot.minor || knot.patch)
        m_software = { knot.major, knot.minor, knot.patch, 0 };
    if (knot.lowVersionBits)
        m_software.build = knot.lowVersionBits;

    if (knot.deviceInfo.info == 0) {
        requestDeviceInfo();  // nothing else is asked before the device has told what it is
        return;
    }
    if ((knot.capabilities & VLinkCapDeviceString) && m_name.empty()) {
        sendCommand(VLinkCmdDeviceString);
        sendCommand(VLinkCmdOemVersion);
    }
    if (m_secondController && !secondVersionKnown())
        sendCommand(VLinkCmdSecondVersion);
    if (secondVersionKnown() && m_secondText.empty())
        sendCommand(VLinkCmdSecondText);
    m_bootloader = { knot.deviceInfo.version[0], knot.deviceInfo.version[1], knot.deviceInfo.version[2] };
    if (!bootloaderVersionKnown() && knot.deviceInfo.info != VLinkNoDeviceInfo)
        requestDeviceInfo();
}

void VLinkDevice::setSecondVersion(uint32_t value)
{
    m_secondControllerAddress = uint8_t(value >> 24);
    m_secondControllerPresent = (value >> 23) & 1;
    m_secondSoftware = { int32_t((value >> 16) & 0x7F), int32_t((value >> 8) & 0xFF), int32_t(value & 0xFF) };
}

uint8_t VLinkDevice::infoByte() const { return m_knot ? m_knot->deviceInfo.info : 0; }

uint8_t VLinkDevice::knotType() const { return m_knot ? m_knot->type : 0; }

uint16_t VLinkDevice::knotSerial() const { return m_knot ? m_knot->serial : 0; }

bool VLinkDevice::versionIsZero() const
{
    return m_knot && m_knot->major == 0 && m_knot->minor == 0 && m_knot->patch == 0;
}

bool VLinkDevice::softwareVersionKnown() const { return m_software.major || m_software.minor || m_software.patch; }

bool VLinkDevice::ensureDeviceInfo()
{
    if (m_knot && m_knot->deviceInfo.info != VLinkNoDeviceInfo)
        requestDeviceInfo();
    return true;
}

void VLinkDevice::requestOemVersion() { sendCommand(VLinkCmdOemVersion); }

void VLinkDevice::requestDeviceString()
{
    if (m_knot && (m_knot->capabilities & VLinkCapDeviceString))
        sendCommand(VLinkCmdDeviceString);
}

void VLinkDevice::requestDeviceInfo()
{
    if (m_knot)
        vlink_boot_info_request(m_knot->address);
}

void VLinkDevice::sendCommand(uint16_t code)
{
    if (m_knot)
        vlink_cmd_send(code, 0, m_knot->address);
}
