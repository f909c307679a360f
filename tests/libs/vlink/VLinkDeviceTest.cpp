#include "TransferPeer.h"
#include "VLinkBus.h"
#include "vlinkdevice.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class VLinkDeviceTest : public VLinkBus {
protected:
    peer::Motor knotPeer;  // any bus device answers commands the same way
    VLinkDevice device;

    void SetUp() override
    {
        VLinkBus::SetUp();
        knotPeer.identity.motors = 0;
        knotPeer.capabilities = VLinkCapDeviceString;
        join(knotPeer);
        forget();
    }

    Knot& knot() { return *vlink_find_knot(20); }

    // Codes of the commands the device heard since the last forget.
    std::vector<uint16_t> commandsHeard() const
    {
        std::vector<uint16_t> codes;
        for (const peer::Heard& h : sentOfKind(8)) {
            if (!h.response && h.destination == 20)
                codes.push_back(uint16_t(h.subkind * 256 + h.data[0]));
        }
        return codes;
    }

    size_t infoRequests() const
    {
        size_t n = 0;
        for (const peer::Heard& h : sentOfKind(5))
            n += h.subkind == 1 && h.destination == 20 && h.data.empty() && h.responseRequested;
        return n;
    }

    // The device sends a text by block transfer, as it does after 0x802 and 0x819.
    void sendText(uint16_t content, const std::string& text)
    {
        std::vector<uint8_t> block(text.begin(), text.end());
        block.push_back(0);
        deliver(peer::transferStart(20, 0, uint8_t(block.size()), uint32_t(content) << 16));
        for (const CanFrame& f : peer::dataFrames(20, 0, block))
            deliver(f);
    }

    // The bus layer's part: texts that arrive go to the entry, and so does the reply to 0x818.
    void storeWhatCameBack()
    {
        for (const Block& b : blocks) {
            const std::string text(reinterpret_cast<const char*>(b.data.data()));
            if (b.content == 0x0300)
                device.setName(text);
            else if (b.content == 0x0301)
                device.setSecondText(text);
        }
        blocks.clear();
        for (const Call& r : replies) {
            if (r.code == VLinkCmdSecondVersion)
                device.setSecondVersion(r.value);
        }
        replies.clear();
    }
};

TEST_F(VLinkDeviceTest, ADiscoveredDeviceIsAskedForWhatItHasNotToldYet)
{
    device.attachKnot(&knot());
    device.registerDevice();
    EXPECT_TRUE(device.present());
    EXPECT_EQ(infoRequests(), 1u);

    // Without device info nothing else is asked; the software version is the announced one.
    forget();
    device.cycle();
    EXPECT_EQ(infoRequests(), 1u);
    EXPECT_TRUE(commandsHeard().empty());
    EXPECT_EQ(device.softwareVersion(), (VLinkSoftwareVersion { 2, 5, 33, 5 }));
    EXPECT_FALSE(device.bootloaderVersionKnown());

    // The device tells its info: a second controller, bootloader 1.4.9.
    knotPeer.deviceInfo = peer::Motor::DeviceInfo { 0x8C, 0x02, 1, 4, 9 };
    knotPeer.answers[VLinkCmdSecondVersion] = 0x158A0307;
    exchange(knotPeer);
    forget();
    device.cycle();
    exchange(knotPeer);
    EXPECT_EQ(infoRequests(), 0u);
    EXPECT_EQ(commandsHeard(), (std::vector<uint16_t> { VLinkCmdDeviceString, VLinkCmdOemVersion, VLinkCmdSecondVersion }));
    EXPECT_TRUE(device.hasSecondController());
    EXPECT_EQ(device.bootloaderVersion(), (VLinkVersion { 1, 4, 9 }));
    EXPECT_EQ(device.infoByte(), 0x8C);

    sendText(0x0300, "Lens motor M3");
    storeWhatCameBack();
    EXPECT_EQ(device.name(), "Lens motor M3");
    EXPECT_EQ(device.secondControllerAddress(), 0x15);
    EXPECT_TRUE(device.secondControllerPresent());
    EXPECT_EQ(device.secondVersion(), (VLinkVersion { 10, 3, 7 }));

    // Now only the second controller's text is missing.
    forget();
    device.cycle();
    exchange(knotPeer);
    EXPECT_EQ(commandsHeard(), std::vector<uint16_t> { VLinkCmdSecondText });
    sendText(0x0301, "Radio 2.1");
    storeWhatCameBack();
    EXPECT_EQ(device.secondText(), "Radio 2.1");

    forget();
    device.cycle();
    EXPECT_TRUE(sent.empty());
}

TEST_F(VLinkDeviceTest, WhatTheKnotSaysDecidesWhatIsAsked)
{
    struct Case {
        const char* what;
        uint32_t capabilities;
        uint8_t info;
        uint8_t flags;
        uint8_t bootMajor;
        std::vector<uint16_t> commands;
        size_t infoRequests;
    };
    const Case cases[] = {
        { "no device info yet", VLinkCapDeviceString, 0, 0x02, 0, {}, 1 },
        { "all known but the string", VLinkCapDeviceString, 0x8C, 0, 1, { VLinkCmdDeviceString, VLinkCmdOemVersion }, 0 },
        { "no string to give", 0, 0x8C, 0, 1, {}, 0 },
        { "bootloader version still 0.0.0", 0, 0x8C, 0, 0, {}, 1 },
        { "info byte 255: nothing to ask", 0, 255, 0, 0, {}, 0 },
        { "second controller without version", 0, 0x8C, 0x02, 1, { VLinkCmdSecondVersion }, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VLinkDevice entry;
        Knot& k = knot();
        k.capabilities = c.capabilities;
        k.deviceInfo.info = c.info;
        k.deviceInfo.flags = c.flags;
        k.deviceInfo.version[0] = c.bootMajor;
        entry.attachKnot(&k);
        forget();
        entry.cycle();
        exchange(knotPeer);
        EXPECT_EQ(commandsHeard(), c.commands);
        EXPECT_EQ(infoRequests(), c.infoRequests);
    }

    // A device without info to give is not asked when it is registered either.
    VLinkDevice entry;
    knot().deviceInfo.info = 255;
    entry.attachKnot(&knot());
    forget();
    entry.registerDevice();
    EXPECT_TRUE(entry.ensureDeviceInfo());
    EXPECT_EQ(infoRequests(), 0u);
    knot().deviceInfo.info = 0x8C;
    EXPECT_TRUE(entry.ensureDeviceInfo());
    EXPECT_EQ(infoRequests(), 1u);
}

TEST_F(VLinkDeviceTest, ResetForgetsTheKnotAndItsTextsButNotThePendingUpdate)
{
    knot().deviceInfo = { 0x8C, { 1, 4, 9 }, 0x02 };
    device.attachKnot(&knot());
    device.registerDevice();
    device.cycle();
    device.setName("Lens motor M3");
    device.setSecondText("Radio");
    device.setSecondVersion(0x15800102);
    device.setLastSent(0, 500);
    device.setUpdateFlag(true);
    EXPECT_EQ(device.knotSerial(), 0x1234);
    EXPECT_EQ(device.knotType(), 142);
    EXPECT_FALSE(device.versionIsZero());

    device.reset();
    EXPECT_EQ(device.knot(), nullptr);
    EXPECT_FALSE(device.present());
    EXPECT_TRUE(device.name().empty());
    EXPECT_TRUE(device.secondText().empty());
    EXPECT_FALSE(device.hasSecondController());
    EXPECT_FALSE(device.secondControllerPresent());
    EXPECT_EQ(device.secondControllerAddress(), 0);
    EXPECT_FALSE(device.softwareVersionKnown());
    EXPECT_FALSE(device.bootloaderVersionKnown());
    EXPECT_FALSE(device.secondVersionKnown());
    EXPECT_EQ(device.lastSent(0), -1);
    EXPECT_EQ(device.lastSent(1), -1);
    EXPECT_TRUE(device.updateFlag());
    // Without a knot a device asks nothing and reads as empty.
    forget();
    device.cycle();
    device.registerDevice();
    device.requestOemVersion();
    device.requestDeviceString();
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(device.knotSerial(), 0);
    EXPECT_FALSE(device.versionIsZero());

    // A knot announcing 0.0.0 says so.
    peer::Motor blank;
    blank.identity = { 30, 7, 0, 0, 0, 0 };
    deliver(blank.announce());
    device.attachKnot(vlink_find_knot(30));
    EXPECT_TRUE(device.versionIsZero());
}

} // namespace
