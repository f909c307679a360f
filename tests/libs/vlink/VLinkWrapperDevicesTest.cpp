// The bus wrapper's device records: lookups of listed and unlisted devices, identity texts,
// the snapshots and the device texts that name a device.

#include "VLinkWrapperFixture.h"

#include <string>

namespace {

using namespace wrappertest;

// The version getters return references, so addresses are compared: an unlisted device must yield
// the shared empty record itself, not merely equal content. Mind the argument order, which differs
// between calls: the version and text getters take 142 first, the others take the serial number
// first.
TEST_F(VLinkWrapperTest, DeviceLookupsOfUnlistedDevicesGiveEmptyRecords)
{
    discover();
    EXPECT_EQ(&wrapper.getSwVersion(142, 0x7777), &VLinkWrapper::EMPTY_SW_VER);
    EXPECT_EQ(&wrapper.getBootloaderVersion(142, 0x7777), &VLinkWrapper::EMPTY_BOOTLOADER_VER);
    EXPECT_EQ(&wrapper.getSecondSwVersion(142, 0x7777), &VLinkWrapper::EMPTY_SECOND_SW_VER);
    EXPECT_NE(&wrapper.getSwVersion(142, 0x1234), &VLinkWrapper::EMPTY_SW_VER);
    EXPECT_EQ(wrapper.getMotorScale(0x7777, 142), 0u);
    EXPECT_EQ(wrapper.takeUpdateFlag(0x7777, 142), 0);
    EXPECT_EQ(wrapper.getDeviceInfoText(142, 0x7777), "");
    // A listed device without an info text reads "Unknown device", while an unlisted one gives an
    // empty text.
    EXPECT_EQ(wrapper.getDeviceInfoText(142, 0x1234), "Unknown device");

    EXPECT_EQ(wrapper.sendUserTrigger(0x7777, 142), 0);
    focus.executed.clear();
    EXPECT_EQ(wrapper.sendUserTrigger(0x1234, 142), 1);
    // The trigger reaches the simulated motor only as the bus runs, so a few ticks must pass
    // before its executed commands are searched.
    ticks(3);
    const bool triggered = std::any_of(focus.executed.begin(), focus.executed.end(),
                                       [](const auto& e) { return e.code == 0x809; });
    EXPECT_TRUE(triggered);
}

// A bus tool finds a listed device, the motor slot of each of a knot's motors, and knots that
// have not told their version.
TEST_F(VLinkWrapperTest, TheDeviceSlotAndVersionLookupsFindWhatTheBusHolds)
{
    // Must be set before discover(), since the motor slots follow from what the knot announces
    // there.
    focus.identity.motors = 2;
    discover();
    const VLinkDevice* device = wrapper.findDevice(0x1234, 142);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->knotSerial(), 0x1234);
    EXPECT_EQ(wrapper.findDevice(0x1234, 143), nullptr);
    EXPECT_EQ(wrapper.findDevice(0x7777, 142), nullptr);

    const Knot& knot = *device->knot();
    for (uint8_t index : { 0, 1 }) {
        const MotorUserSlot* slot = VLinkWrapper::motorSlotOfKnot(knot, index);
        ASSERT_NE(slot, nullptr) << int(index);
        EXPECT_EQ(slot->user, &knot);
        EXPECT_EQ(slot->motorIndex, index);
    }
    EXPECT_EQ(VLinkWrapper::motorSlotOfKnot(knot, 2), nullptr) << "the knot has two motors";
    EXPECT_EQ(VLinkWrapper::motorSlotOfKnot(knot), VLinkWrapper::motorSlotOfKnot(knot, 0));

    struct Case {
        uint8_t major, minor, patch;
        bool zero;
    };
    // One nonzero part is enough to count as a version, so each of the three is tried alone.
    for (const Case& c : { Case { 0, 0, 0, true }, Case { 0, 0, 1, false }, Case { 0, 1, 0, false },
                           Case { 1, 0, 0, false } }) {
        Knot k;
        k.major = c.major;
        k.minor = c.minor;
        k.patch = c.patch;
        EXPECT_EQ(VLinkWrapper::reportsVersionZero(k), c.zero) << int(c.major) << int(c.minor) << int(c.patch);
    }
    EXPECT_FALSE(VLinkWrapper::reportsVersionZero(knot)) << "the focus motor announces 2.5.33";
}

// Each serial text fails in its own way: trailing letter, empty, and 70000, which exceeds the
// 16-bit maximum of 65535. "3.1" lacks the third part of a version.
TEST_F(VLinkWrapperTest, BadIdentityTextsFallBackToSerialOneAndVersionZero)
{
    for (const char* serial : { "12x", "", "70000" }) {
        logs.clear();
        wrapper.init(serial, 134, "3.1", nullptr);
        EXPECT_EQ(logged("Couldn't convert serial number. Setting it to 1"), 1) << serial;
        EXPECT_EQ(logged("Couldn't convert version, setting version to 0.0.0"), 1);
    }
    // The unit announces itself as serial 1, version 0.0.0.
    sent.clear();
    cursor = 0;
    ticks(20);
    // Without this flag the test would pass even if no announcement were ever sent, because the
    // checks sit inside the loop.
    bool announced = false;
    for (const CanFrame& f : sent) {
        const peer::Heard h = peer::hear(f);
        if (h.kind == 0 && h.subkind == 0 && h.data.size() == 8) {
            announced = true;
            // The serial number is sent low byte first, so 1 arrives as 01 00.
            EXPECT_EQ(h.data[6] | h.data[7] << 8, 1);
            EXPECT_EQ(h.data[1] & 0x0F, 0);
        }
    }
    EXPECT_TRUE(announced);
}

// ---- Filter device ---------------------------------------------------------------------------

TEST_F(VLinkWrapperTest, TheSnapshotsListTheDevicesAndEveryDrivesAxis)
{
    discover();
    const auto& motorsSeen = wrapper.getMotorSnapshot();
    EXPECT_EQ(motorsSeen[0].axis, VLinkDataTypes::Focus);
    EXPECT_EQ(motorsSeen[0].serial, 0x1234);
    EXPECT_EQ(motorsSeen[0].present, 1);
    EXPECT_EQ(motorsSeen[1].serial, 0x2345);
    // An entry carries its axis even when no motor is there: the zoom entry is named but not
    // present.
    EXPECT_EQ(motorsSeen[2].axis, VLinkDataTypes::Zoom);
    EXPECT_EQ(motorsSeen[2].present, 0);
    EXPECT_EQ(motorsSeen[7].axis, VLinkDataTypes::AUX);
    int devicesSeen = 0;
    for (const auto& d : wrapper.getDeviceSnapshot())
        devicesSeen += d.present;
    EXPECT_EQ(devicesSeen, 2);
}

// ---- Device updates --------------------------------------------------------------------------

// ---- Device texts ----------------------------------------------------------------------------

struct TextCase {
    const char* name;
    uint16_t type;
    // A std::string can hold a zero byte inside the text. The length is kept apart from it, so a
    // case can announce fewer bytes than the buffer holds: "Modem XYZ" with length 5 must become
    // "Modem".
    std::string text;
    uint8_t length;
    uint8_t sender;
    const char* deviceName;  // afterwards
    const char* infoText;
};

// GoogleTest finds this through the namespace of TextCase, so it has to stay beside the type.
void PrintTo(const TextCase& c, std::ostream* out)
{
    *out << c.name;
}

class VLinkDeviceTextTest : public VLinkWrapperTest, public testing::WithParamInterface<TextCase> {};

TEST_P(VLinkDeviceTextTest, ATextOfAListedDeviceBecomesItsNameOrInfo)
{
    const TextCase& c = GetParam();
    peer::Motor device;
    // A fatal failure inside the helper only leaves the helper; this wrapper ends the test as
    // well.
    ASSERT_NO_FATAL_FAILURE(joinDevice(device, 0x42));
    // Gives the device a known name first, so a text that must not touch the name can be told from
    // one that does. Address 30 is the joined device; 99 in the last case belongs to no listed
    // one.
    wrapper.onDeviceText(0x300, 6, reinterpret_cast<const uint8_t*>("Before"), 30);
    wrapper.onDeviceText(c.type, c.length, reinterpret_cast<const uint8_t*>(c.text.data()), c.sender);
    EXPECT_EQ(wrapper.getDeviceName(0x42, 0x0321), c.deviceName);
    EXPECT_EQ(wrapper.getDeviceInfoText(0x42, 0x0321), c.infoText);
}

// The case names become part of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Texts, VLinkDeviceTextTest,
    testing::Values(TextCase { "NameOfItsLength", 0x300, "Modem XYZ", 5, 30, "Modem", "Unknown device" },
                    TextCase { "InfoUpToItsEnd", 0x301, std::string("Info\0junk", 9), 9, 30, "Before", "Info" },
                    TextCase { "InfoWithoutAnEnd", 0x301, "Info text", 4, 30, "Before", "Info" },
                    TextCase { "OtherKind", 0x302, "Other", 5, 30, "Before", "Unknown device" },
                    TextCase { "UnlistedSender", 0x300, "Stranger", 8, 99, "Before", "Unknown device" }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
