/*
 * Drives the vlink_ functions for distance devices, cameras and controllers with CAN frames that a
 * simulated peer sends. The fixture joins one device at address 20 that has all three roles. Each
 * test then delivers frames and reads the outcome back through numbered fields, or looks at the
 * frames sent in reply. State builds up from frame to frame within a test, so the order of the
 * deliveries matters.
 */
#include "VLinkBus.h"
#include "vlinkusers.h"

#include <gtest/gtest.h>


namespace {

using peer::floatBytes;
using peer::frameId;

// The sum of three bits: 0x100000 for the distance device, 0x400000 for the camera and 0x800000
// for the controller.
constexpr uint32_t AllUsers = 0x00D00000;  // distance device, camera and controller

class VLinkUsers : public VLinkBus {
protected:
    // The capabilities have to be set before the device joins, because joining is what makes them
    // known. forget() then drops the traffic of the join, so tests count only their own frames.
    void SetUp() override
    {
        VLinkBus::SetUp();
        device.capabilities = AllUsers;
        join(device);
        forget();
    }

    // The distance travels low byte first after the state byte: 2500 is 0x09C4 and goes out as C4
    // 09.
    static CanFrame distance(uint8_t source, uint8_t state, uint16_t millimetres)
    {
        return peer::frame(frameId(6, 0, source, 127, false, false), { state, uint8_t(millimetres), uint8_t(millimetres >> 8) });
    }

    // The priority sits above bit 0 of the first byte: priority 1 gives 0x53, priority 3 gives
    // 0x57.
    static CanFrame camera(uint8_t source, unsigned priority, uint8_t b1 = 0)
    {
        return peer::frame(frameId(6, 8, source, 127, false, false), { uint8_t(0x50 | priority << 1 | 1), b1, 0, 0, 0, 0, 9 });
    }

    peer::Motor device;
};

TEST_F(VLinkUsers, TheCapabilityReplyGivesTheKnotItsUsers)
{
    EXPECT_EQ(vlink_dist_count(), 1);
    EXPECT_EQ(vlink_dist_address(0), 20);
    EXPECT_EQ(vlink_dist_address(1), VLinkNoAddress);
    EXPECT_EQ(vlink_cam_address(), 20);
    EXPECT_TRUE(vlink_ctrl_present());
    EXPECT_EQ(vlink_ctrl_index_of(20), 0);
    // This lookup goes by identity, whereas the controller lookup above goes by bus address.
    EXPECT_EQ(vlink_dist_index_of(142, 0x1234), 0);

    // A capability change without the bits takes them away again.
    deliver(peer::command(20, 0, 0x81F, 0x400, 1));
    // 0x400 holds none of the three role bits, so all roles end at once. The later 0x100000 brings
    // back the distance device alone.
    EXPECT_EQ(vlink_dist_count(), 0);
    EXPECT_EQ(vlink_cam_address(), VLinkNoAddress);
    EXPECT_FALSE(vlink_ctrl_present());
    deliver(peer::command(20, 0, 0x81F, 0x100000, 2));
    EXPECT_EQ(vlink_dist_count(), 1);
}

TEST_F(VLinkUsers, DistancesReadBackInMillimetresAndMetres)
{
    float metres = 0;
    deliver(distance(20, 3, 2500));
    // Field 0 gives whole millimetres through vlink_dist_get and metres through
    // vlink_dist_get_value; field 48 gives the same distance in metres.
    EXPECT_EQ(vlink_dist_get(0, 0), 2500);
    ASSERT_EQ(vlink_dist_get_value(0, 0, metres), 1);
    EXPECT_FLOAT_EQ(metres, 2.5f);
    EXPECT_EQ(vlink_dist_get_value(0, 48, metres), 1);
    EXPECT_FLOAT_EQ(metres, 2.5f);
    EXPECT_EQ(vlink_dist_get(0, 12), 3);
    EXPECT_EQ(vlink_dist_get(0, 9), 0);

    // No distance: the flag is set and the last distance stays.
    deliver(distance(20, 3, 0xFFFF));
    EXPECT_EQ(vlink_dist_get(0, 9), 1);
    EXPECT_EQ(vlink_dist_get(0, 0), 2500);
    deliver(distance(20, 3, 1000));
    EXPECT_EQ(vlink_dist_get(0, 9), 0);
    EXPECT_EQ(vlink_dist_get(0, 0), 1000);
    EXPECT_EQ(vlink_dist_get_value(0, 7, metres), 0);  // a byte field has no value

    // A distance of 0: the device leaves with all its users.
    deliver(distance(20, 3, 0));
    EXPECT_EQ(vlink_dist_count(), 0);
    EXPECT_EQ(vlink_dist_get_value(0, 0, metres), 0);
    EXPECT_FALSE(vlink_ctrl_present());
    EXPECT_EQ(vlink_cam_address(), VLinkNoAddress);
}

TEST_F(VLinkUsers, FramesFillTheNumberedFieldsAndTellTheHook)
{
    std::vector<int> codes;
    vlink_set_value_hook([&](int code) { codes.push_back(code); });
    // The payload is the four bytes of the float followed by one state byte.
    auto slot = [](unsigned subkind, float value, uint8_t state) {
        std::vector<uint8_t> d = floatBytes(value);
        d.push_back(state);
        return peer::frame(frameId(6, subkind, 20, 127, false, false), d);
    };
    deliver(slot(16 + 1 + 4, 1.5f, 2));  // slot 1, flag bit 1
    deliver(slot(16 + 1 + 4, 1.5f, 3));  // only the state moves
    deliver(slot(16 + 1 + 4, 1.5f, 3));  // nothing moves
    // The hook is told field numbers, and only for fields that changed. The first frame reports
    // 0x31 (field 49, the value) and 0x21 (field 33, the state), the second only the state, the
    // third nothing.
    EXPECT_EQ(codes, (std::vector<int> { 0x31, 0x21, 0x21 }));
    float value = 0;
    EXPECT_EQ(vlink_dist_get_value(0, 49, value), 1);
    EXPECT_FLOAT_EQ(value, 1.5f);
    EXPECT_EQ(vlink_dist_get(0, 33), 3);

    codes.clear();
    std::vector<uint8_t> marker { 0x05 };  // type 0 (list value), index 5
    for (uint8_t b : floatBytes(4.25f))
        marker.push_back(b);
    deliver(peer::frame(frameId(6, 11, 20, 127, false, false), marker));
    deliver(peer::frame(frameId(6, 5, 20, 127, false, false), { 0x1E }));  // field 3 = 7, field 8 = 1
    deliver(peer::frame(frameId(6, 8, 20, 127, false, false), { 0, 0, 0x80, 0, 0x55, 0x6B, 4, 0xA4 }));
    EXPECT_EQ(vlink_dist_get_value(0, 69, value), 1);
    EXPECT_FLOAT_EQ(value, 4.25f);
    // 0x55 >> 2 is 0x15, and the top two bits of 0x80 are 2, so the field becomes 0x15 << 2 | 2 =
    // 0x56. That replaces the 7 from the frame before.
    EXPECT_EQ(vlink_dist_get(0, 3), 0x56);  // byte 4 bits 7-2 and byte 2 bits 7-6
    EXPECT_EQ(vlink_dist_get(0, 7), 1);
    EXPECT_EQ(vlink_dist_get(0, 4), 0x0B);
    EXPECT_EQ(vlink_dist_get(0, 17), 1);
    EXPECT_EQ(vlink_dist_get(0, 13), 1);
    EXPECT_EQ(vlink_dist_get(0, 18), 0xA4);
    EXPECT_EQ(vlink_dist_get(0, 12), 4);
    // 0x45 is field 69, the list value with index 5, whose frame was delivered first.
    EXPECT_EQ(codes.front(), 0x45);

    // A knot without a distance device is refused.
    peer::Motor stranger;
    stranger.identity = { 36, 9, 77 };
    join(stranger);
    forget();
    deliver(peer::frame(frameId(6, 0, 36, 0, false, true), { 0, 1, 0 }));
    deliver(peer::frame(frameId(3, 0, 36, 0, false, true), { 0, 1, 0, 0, 0 }));
    // Unlike the frames to 127, these two go to address 0 with the last flag set, and each draws
    // one reply.
    ASSERT_EQ(sent.size(), 2u);
    for (const CanFrame& f : sent)
        EXPECT_EQ(peer::hear(f).data, std::vector<uint8_t> { VLinkSenderUnknown });
}

TEST_F(VLinkUsers, TheCameraWithTheSmallestPriorityIsActive)
{
    peer::Motor second;
    second.identity = { 36, 9, 77 };
    second.capabilities = 0x400000;
    join(second);
    deliver(camera(20, 3, 0x21));
    deliver(camera(36, 1, 0x43));
    EXPECT_EQ(vlink_cam_address(), 36);
    EXPECT_EQ(vlink_cam_priority(), 2);
    // Field 81 is the low nibble of 0x43 and field 82 the high one; field 80 is the high nibble of
    // the first byte, 0x53.
    EXPECT_EQ(vlink_cam_get(81), 3);
    EXPECT_EQ(vlink_cam_get(82), 4);
    EXPECT_EQ(vlink_cam_get(80), 5);
    EXPECT_EQ(vlink_cam_flag(), 1);

    // The status frame clears the details but does not choose another camera.
    deliver(peer::frame(frameId(6, 7, 36, 127, false, false), { 0x5F, 0, 0, 0, 0 }));
    EXPECT_EQ(vlink_cam_address(), 36);
    EXPECT_EQ(vlink_cam_get(81), 0);

    deliver(peer::command(36, 0, 0x81F, 0, 1));  // its camera goes
    EXPECT_EQ(vlink_cam_address(), 20);
    // The low nibble of 0x21, sent earlier by camera 20. Its details were kept while the other
    // camera was active.
    EXPECT_EQ(vlink_cam_get(81), 1);
}

TEST_F(VLinkUsers, ControllerFramesFillTheControllerEntry)
{
    deliver(peer::frame(frameId(3, 0, 20, 127, false, false), { 0xA3, 1, 0, 0, 0, 0x10, 0x20 }));
    EXPECT_EQ(vlink_ctrl_active_priority(), 5);
    EXPECT_EQ(vlink_ctrl_get(0, 0), 1);
    EXPECT_EQ(vlink_ctrl_get(0, 8), 1);
    EXPECT_EQ(vlink_ctrl_get(0, 1), 1);
    // Low byte first: 10 20 reads as 0x2010.
    EXPECT_EQ(vlink_ctrl_get(0, 6), 0x2010);
    // Five bytes carry no priority: the controller falls to the lowest.
    deliver(peer::frame(frameId(3, 0, 20, 127, false, false), { 0xA1, 0xFF, 0xFF, 0xFF, 0xFF }));
    EXPECT_EQ(vlink_ctrl_active_priority(), 7);
    // Four value bytes of 0xFF stand for no value.
    EXPECT_TRUE(vlink_ctrl_active_value_unset());
    deliver(peer::frame(frameId(3, 5, 20, 127, false, false), { 0x34, 0x12, 4, 3, 2, 1, 0x0B }));
    EXPECT_EQ(vlink_ctrl_get(0, 4), 0x1234);
    EXPECT_EQ(vlink_ctrl_get(0, 3), 0x01020304);
    // The last byte, 0x0B, is split: bit 0 gives field 14, and the rest, 0x0B >> 1 = 5, gives
    // field 16.
    EXPECT_EQ(vlink_ctrl_get(0, 14), 1);
    EXPECT_EQ(vlink_ctrl_get(0, 16), 5);
    EXPECT_EQ(vlink_ctrl_get(2, 4), 0);  // a free entry

    forget();
    // The command must leave as exactly one frame, addressed to the active controller; forget()
    // above keeps earlier frames out of the count.
    EXPECT_GT(vlink_ctrl_command(0x509, 7), 0);
    ASSERT_EQ(sentOfKind(8).size(), 1u);
    EXPECT_EQ(sentOfKind(8)[0].destination, 20u);
}

} // namespace
