// The distance-device bridge on real blocks and the real broker, with the motor-bus core of a
// real bus wrapper and a scripted distance device on the recorded bus: what the device
// reports reaches the distance variables, the GUI's requests reach the device as commands,
// and the two feedback channels follow the slider.

#include "AccessWorld.h"
#include "FocusbugBridge.h"
#include "MotorPeer.h"
#include "vlinkchannel.h"
#include "vlinkcmd.h"
#include "vlinkcore.h"
#include "vlinkusers.h"
#include "vlinkwrapper.h"

#include "gen/EventIds.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

using accesstest::AccessWorld;
using Ids = std::vector<uint32_t>;

namespace {

constexpr uint8_t DeviceAddress = 20;
constexpr uint32_t DistanceUser = 0x100000;  // capability bit 20

std::vector<uint8_t> floatBytes(float value)
{
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    return { uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), uint8_t(bits >> 24) };
}

uint32_t bits(float value)
{
    return std::bit_cast<uint32_t>(value);
}

struct Command {
    uint16_t code;
    uint32_t value;
    bool operator==(const Command&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Command& c)
    {
        return out << "{" << c.code << ", 0x" << std::hex << c.value << std::dec << "}";
    }
};
using Commands = std::vector<Command>;

class FocusbugBridgeTest : public AccessWorld {
protected:
    void SetUp() override
    {
        AccessWorld::SetUp();
        const std::string name = "Hand unit";
        wrapper.init("500", 134, "3.1.7", &name);
        wrapper.resetTimers();
        device.identity = { DeviceAddress, 77, 0x4321 };
        device.capabilities = DistanceUser;
        bridge.emplace(blocks());
    }

    void TearDown() override
    {
        bridge.reset();
        // The core's tables would otherwise keep hooks into this fixture.
        vlink_init(0, 0, 0, nullptr, {}, {}, {});
        const VLinkCommandHandlers none;
        vlink_cmd_init(&none, 0);
        AccessWorld::TearDown();
    }

    void deliver(const CanFrame& frame) { wrapper.receiveFrame(frame.id, frame.data.data(), frame.dlc, frame.extended); }

    // Every frame the unit sent goes to the device, its answers back, until it is quiet.
    void exchange()
    {
        while (cursor < sent.size()) {
            const CanFrame frame = sent[cursor++];
            if (auto answer = device.answer(frame))
                deliver(*answer);
        }
    }

    // The device appears and is asked for its capabilities.
    void join()
    {
        deliver(device.announce());
        deliver(device.announce());
        exchange();
        ASSERT_EQ(vlink_dist_count(), 1);
        device.executed.clear();
    }

    // Commands the device executed since the last call.
    Commands executed()
    {
        exchange();
        Commands out;
        for (const auto& e : device.executed)
            out.push_back({ e.code, e.value });
        device.executed.clear();
        return out;
    }

    CanFrame frame(unsigned subkind, std::vector<uint8_t> data) const
    {
        return peer::frame(peer::frameId(6, subkind, DeviceAddress, 127, false, false), std::move(data));
    }
    // Value slot k (fields 48 + k and 32 + k): a distance in metres and a state of 0..7.
    CanFrame slot(unsigned k, float metres, uint8_t state) const
    {
        std::vector<uint8_t> d = floatBytes(metres);
        d.push_back(state);
        return frame(16 + k, d);
    }
    // Device state: sensitivity code (field 3), device count (4), field of view (13), flags (18).
    CanFrame state(uint8_t sensitivity, uint8_t count, uint8_t view, uint8_t flags) const
    {
        return frame(8, { 0, 0, uint8_t(sensitivity << 6), 0, uint8_t(sensitivity & 0xFC), uint8_t(count | view << 6), 0,
                          flags });
    }
    CanFrame marker(unsigned index, float metres) const
    {
        std::vector<uint8_t> d { uint8_t(index) };
        for (uint8_t b : floatBytes(metres))
            d.push_back(b);
        return frame(11, d);
    }
    CanFrame pair(unsigned subkind, float first, float second) const
    {
        std::vector<uint8_t> d = floatBytes(first);
        for (uint8_t b : floatBytes(second))
            d.push_back(b);
        return frame(subkind, d);
    }

    float markerValue(int i) const { return (&distanceMeasure->FocusBugMarkerValue0)[i]; }

    std::vector<CanFrame> sent;
    size_t cursor { 0 };
    VLinkWrapper wrapper { [this](unsigned id, const unsigned char* data, unsigned char length, bool extended) {
                              CanFrame f;
                              f.id = id;
                              f.extended = extended;
                              f.dlc = length;
                              std::memcpy(f.data.data(), data, length);
                              sent.push_back(f);
                          },
                           [] {}, [] { return false; } };
    peer::Motor device;
    std::optional<FocusbugBridge> bridge;
};

TEST_F(FocusbugBridgeTest, WithoutADeviceThePollClearsTheDistanceStateOnceAndThenOnlyChecks)
{
    distanceMeasure->ZvjSource = gen::ZvjSources::VLink;
    distanceMeasure->FocusBugDeviceCount = 2;
    distanceMeasure->CtmState = gen::CtmStates::Reading;
    distanceMeasure->FocusBugMarkerValue3 = 0.5f;

    bridge->poll();
    EXPECT_EQ(distanceMeasure->ZvjSource, gen::ZvjSources::None);
    EXPECT_EQ(distanceMeasure->FocusBugDeviceCount, 0);
    EXPECT_EQ(distanceMeasure->CtmState, gen::CtmStates::NotAvailable);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(markerValue(i), -1.0f) << i;
    EXPECT_EQ(publishedIds(), (Ids { 14, 955, 986, 987, 988, 989, 990, 991, 992, 993, 943 }));

    // Cleared once: later polls find nothing to do.
    distanceMeasure->FocusBugMarkerValue3 = 0.5f;
    bridge->poll();
    bridge->poll();
    EXPECT_EQ(publishedIds(), Ids {});
    EXPECT_EQ(distanceMeasure->FocusBugMarkerValue3, 0.5f);
    EXPECT_TRUE(sent.empty());
}

TEST_F(FocusbugBridgeTest, WhatTheDeviceReportsReachesTheDistanceVariables)
{
    join();
    distanceMeasure->ZvjActiveSource = 1;
    deliver(state(127, 2, 1, 0xA4));  // limit, crossover and dual mode on
    deliver(slot(0, 2.5f, 2));
    deliver(slot(1, 1.5f, 3));
    deliver(marker(2, 4.25f));
    deliver(pair(6, 0.8f, 12.0f));   // limits
    deliver(pair(10, 1.0f, 9.0f));   // lockouts
    deliver(frame(1, floatBytes(0.5f)));  // plane offset in metres
    bridge->poll();

    const gen::MemDistanceMeasure& d = *distanceMeasure;
    EXPECT_EQ(d.ZvjSource, gen::ZvjSources::VLink);
    EXPECT_EQ(d.FocusBugDeviceCount, 2);
    EXPECT_EQ(d.CtmState, gen::CtmStates::Reading);
    // The first device is the active source: its distance is the one shown.
    EXPECT_FLOAT_EQ(d.CtmDistanceMeter, 2.5f);
    EXPECT_EQ(d.CtmDistanceFeet, 8);
    EXPECT_NEAR(d.CtmDistanceInch, 2.425f, 0.01f);
    EXPECT_EQ(d.FocusBugSensitivity, 90);
    EXPECT_EQ(d.FocusBugSensitivitySet, 90);
    EXPECT_EQ(d.FocusBugFieldOfView, gen::FocusBugFOV::Wide);
    EXPECT_EQ(d.FocusBugFieldOfViewSet, gen::FocusBugFOV::Wide);
    EXPECT_FLOAT_EQ(d.FocusBugPlaneOffset, 50.0f);
    EXPECT_FLOAT_EQ(d.FocusBugPlaneOffsetSet, 50.0f);
    EXPECT_FLOAT_EQ(d.FocusBugLowerLimit, 0.8f);
    EXPECT_FLOAT_EQ(d.FocusBugUpperLimit, 12.0f);
    EXPECT_FLOAT_EQ(d.FocusBugLowerLockout, 1.0f);
    EXPECT_FLOAT_EQ(d.FocusBugUpperLockout, 9.0f);
    EXPECT_EQ(d.FocusBugLimitActive, 1);
    EXPECT_EQ(d.FocusBugLimitActiveSet, 1);
    EXPECT_EQ(d.FocusBugCrossoverMode, 1);
    EXPECT_EQ(d.FocusBugDualMode, 1);
    EXPECT_EQ(d.FocusBugDualModeSet, 1);
    EXPECT_EQ(d.FocusBugLockoutActive, 0);
    EXPECT_EQ(d.FocusBugSyncMode, 0);
    EXPECT_EQ(d.ZvjType1, gen::ZvjTypes(2));
    EXPECT_EQ(d.ZvjType1Set, gen::ZvjTypes(2));
    EXPECT_EQ(d.ZvjType2, gen::ZvjTypes(3));
    // Without a focus table a distance has position 0; a marker the device left at 0 shows -1.
    EXPECT_EQ(markerValue(2), 0.0f);
    for (int i : { 0, 1, 3, 4, 5, 6, 7 })
        EXPECT_EQ(markerValue(i), -1.0f) << i;
    published();

    // Nothing moved: nothing is posted.
    bridge->poll();
    EXPECT_EQ(publishedIds(), Ids {});

    // The second device becomes the active source: its distance is shown instead.
    distanceMeasure->ZvjActiveSource = 2;
    bridge->poll();
    EXPECT_FLOAT_EQ(d.CtmDistanceMeter, 1.5f);
    EXPECT_EQ(publishedIds(), (Ids { 944, 945, 946 }));

    // Field-of-view codes beyond the last one count as normal; one device alone shows no
    // second distance.
    deliver(state(127, 1, 3, 0xA4));
    deliver(slot(1, 3.0f, 3));
    bridge->poll();
    EXPECT_EQ(d.FocusBugFieldOfView, gen::FocusBugFOV::Normal);
    EXPECT_FLOAT_EQ(d.CtmDistanceMeter, 1.5f);
    EXPECT_EQ(publishedIds(), (Ids { 955, 956, 957 }));
}

TEST_F(FocusbugBridgeTest, SensitivityCodesMapOntoTheScaleOfTenToNinety)
{
    join();
    struct Case {
        uint8_t code;
        int32_t sensitivity;
    };
    for (const Case& c : { Case { 0, 10 }, Case { 63, 50 }, Case { 64, 50 }, Case { 127, 90 } }) {
        deliver(state(c.code, 1, 0, 0));
        bridge->poll();
        EXPECT_EQ(distanceMeasure->FocusBugSensitivity, c.sensitivity) << int(c.code);
    }
}

// One GUI request: what the test stores, the event it posts, and what the device hears.
struct RequestCase {
    const char* name;
    std::function<void(gen::MemDistanceMeasure&)> store;
    gen::EventId event;
    Commands heard;
};

TEST_F(FocusbugBridgeTest, GuiRequestsReachTheDeviceAsCommands)
{
    join();
    using D = gen::MemDistanceMeasure;
    const RequestCase cases[] = {
        { "active source 2", [](D& d) { d.ZvjActiveSource = 2; }, gen::VarZvjActiveSourceChanged, { { 2828, 0x101 } } },
        { "type of the first device", [](D& d) { d.ZvjType1Set = gen::ZvjTypes(2); }, gen::VarZvjType1SetChanged,
          { { 2844, 0x200 } } },
        { "type of the second device", [](D& d) { d.ZvjType2Set = gen::ZvjTypes(3); }, gen::VarZvjType2SetChanged,
          { { 2844, 0x301 } } },
        { "type already set", [](D& d) { d.ZvjType1 = d.ZvjType1Set = gen::ZvjTypes(4); }, gen::VarZvjType1SetChanged,
          {} },
        { "field of view", [](D& d) { d.FocusBugFieldOfViewSet = gen::FocusBugFOV::ExtraWide; },
          gen::VarFocusBugFieldOfViewSetChanged, { { 2833, 2 } } },
        { "plane offset in centimetres", [](D& d) { d.FocusBugPlaneOffsetSet = 50.0f; },
          gen::VarFocusBugPlaneOffsetSetChanged, { { 2823, bits(50.0f * 0.01f) } } },
        { "sensitivity 10", [](D& d) { d.FocusBugSensitivity = 50, d.FocusBugSensitivitySet = 10; },
          gen::VarFocusBugSensitivitySetChanged, { { 2821, 0x8000 } } },
        { "sensitivity 90", [](D& d) { d.FocusBugSensitivitySet = 90; }, gen::VarFocusBugSensitivitySetChanged,
          { { 2821, 0x8000 | 0x300 | 31 } } },
        { "sensitivity 50", [](D& d) { d.FocusBugSensitivitySet = 50; }, gen::VarFocusBugSensitivitySetChanged,
          { { 2821, 0x8000 | 16 } } },
        { "sensitivity unchanged", [](D& d) { d.FocusBugSensitivity = d.FocusBugSensitivitySet = 40; },
          gen::VarFocusBugSensitivitySetChanged, {} },
        { "limits on", [](D& d) { d.FocusBugLimitActiveSet = 1; }, gen::VarFocusBugLimitActiveSetChanged,
          { { 2842, 0x80080 } } },
        { "lockout on", [](D& d) { d.FocusBugLockoutActiveSet = 1; }, gen::VarFocusBugLockoutActiveSetChanged,
          { { 2842, 0x80040 } } },
        { "sync mode on", [](D& d) { d.FocusBugSyncModeSet = 1; }, gen::VarFocusBugSyncModeSetChanged,
          { { 2842, 0x80010 } } },
        { "crossover mode on", [](D& d) { d.FocusBugCrossoverModeSet = 1; }, gen::VarFocusBugCrossoverModeSetChanged,
          { { 2842, 0x80020 } } },
        { "dual mode off", [](D& d) { d.FocusBugDualMode = 1; }, gen::VarFocusBugDualModeSetChanged, { { 2842, 4 } } },
        { "limits as they are", [](D& d) { d.FocusBugLimitActive = d.FocusBugLimitActiveSet = 1; },
          gen::VarFocusBugLimitActiveSetChanged, {} },
        { "crossover distance", [](D& d) { d.FocusBugCrossoverDistanceSet = 2.5f; },
          gen::VarFocusBugCrossoverDistanceSetChanged, { { 2832, bits(2.5f) } } },
        { "clear the limits", [](D& d) { d.FocusBugClearLimits = 1; }, gen::VarFocusBugClearLimitsChanged,
          { { 2819, 0 }, { 2820, 0 } } },
        { "commit the limits",
          [](D& d) { d.FocusBugLowerLimitSet = 0.7f, d.FocusBugUpperLimitSet = 6.0f, d.FocusBugCommitLimits = 1; },
          gen::VarFocusBugCommitLimitsChanged, { { 2819, bits(0.7f) }, { 2820, bits(6.0f) } } },
        { "commit taken back", [](D& d) { d.FocusBugCommitLimits = 0; }, gen::VarFocusBugCommitLimitsChanged, {} },
        { "clear the lockouts", [](D& d) { d.FocusBugClearLockout = 1; }, gen::VarFocusBugClearLockoutChanged,
          { { 2830, 0 }, { 2831, 0 } } },
        { "commit the lockouts",
          [](D& d) { d.FocusBugLowerLockoutSet = 1.2f, d.FocusBugUpperLockoutSet = 3.0f, d.FocusBugCommitLockouts = 1; },
          gen::VarFocusBugCommitLockoutsChanged, { { 2830, bits(1.2f) }, { 2831, bits(3.0f) } } },
        { "clear marker 3", [](D& d) { d.FocusBugMarkerClearIndex = 3; }, gen::VarFocusBugMarkerClearIndexChanged,
          { { 2837, 0 } } },
        { "clear marker 0", [](D& d) { d.FocusBugMarkerClearIndex = 0; }, gen::VarFocusBugMarkerClearIndexChanged,
          { { 2834, 0 } } },
        { "clear marker 7", [](D& d) { d.FocusBugMarkerClearIndex = 7; }, gen::VarFocusBugMarkerClearIndexChanged,
          { { 2841, 0 } } },
        { "no marker to clear", [](D& d) { d.FocusBugMarkerClearIndex = -1; }, gen::VarFocusBugMarkerClearIndexChanged,
          {} },
        { "clear every marker", [](D& d) { d.FocusBugMarkerClearAllValue = 1; },
          gen::VarFocusBugMarkerClearAllValueChanged, { { 2834, bits(-1.0f) } } },
        { "an event the bridge does not serve", [](D& d) { d.ZvjActiveSource = 2; }, gen::VarCtmStateChanged, {} },
    };
    for (const RequestCase& c : cases) {
        std::memset(distanceMeasure, 0, sizeof *distanceMeasure);
        c.store(*distanceMeasure);
        bridge->handleEvent(int(c.event));
        EXPECT_EQ(executed(), c.heard) << c.name;
    }
    published();
}

TEST_F(FocusbugBridgeTest, RequestsAreConsumed)
{
    join();
    struct Case {
        const char* name;
        uint8_t gen::MemDistanceMeasure::*request;
        gen::EventId event;
    };
    for (const Case& c : { Case { "clear limits", &gen::MemDistanceMeasure::FocusBugClearLimits, gen::VarFocusBugClearLimitsChanged },
                           Case { "commit limits", &gen::MemDistanceMeasure::FocusBugCommitLimits, gen::VarFocusBugCommitLimitsChanged },
                           Case { "clear lockout", &gen::MemDistanceMeasure::FocusBugClearLockout, gen::VarFocusBugClearLockoutChanged },
                           Case { "commit lockouts", &gen::MemDistanceMeasure::FocusBugCommitLockouts,
                                  gen::VarFocusBugCommitLockoutsChanged },
                           Case { "clear all markers", &gen::MemDistanceMeasure::FocusBugMarkerClearAllValue,
                                  gen::VarFocusBugMarkerClearAllValueChanged } }) {
        distanceMeasure->*c.request = 1;
        bridge->handleEvent(int(c.event));
        EXPECT_EQ(distanceMeasure->*c.request, 0) << c.name;
        EXPECT_EQ(publishedIds(), Ids { uint32_t(c.event) }) << c.name;
    }

    // A marker index is set back to -1 once its command is out.
    distanceMeasure->FocusBugMarkerClearIndex = 3;
    bridge->handleEvent(gen::VarFocusBugMarkerClearIndexChanged);
    EXPECT_EQ(distanceMeasure->FocusBugMarkerClearIndex, -1);
    EXPECT_EQ(publishedIds(), Ids { 994 });
    // The event of that reset comes back and does nothing.
    bridge->handleEvent(gen::VarFocusBugMarkerClearIndexChanged);
    EXPECT_EQ(publishedIds(), Ids {});
}

TEST_F(FocusbugBridgeTest, ChannelsFollowTheSliderOnZvj)
{
    join();
    persistent->SliderAssignment = gen::Axis::ZVJ;
    distanceMeasure->ZvjActiveSource = 2;
    bridge->poll();
    ASSERT_GE(bridge->channelA, 0);
    ASSERT_GE(bridge->channelB, 0);
    EXPECT_EQ(vlink_chan(uint8_t(bridge->channelA))->source, 49u);
    EXPECT_EQ(vlink_chan(uint8_t(bridge->channelA))->tag, 33);
    EXPECT_EQ(vlink_chan(uint8_t(bridge->channelB))->source, 48u);
    EXPECT_EQ(vlink_chan(uint8_t(bridge->channelB))->tag, 1);
    EXPECT_EQ(executed(), (Commands { { 2829, 35 }, { 2828, 1 } }));

    // Another poll keeps the channels as they are.
    const int a = bridge->channelA;
    bridge->poll();
    EXPECT_EQ(bridge->channelA, a);
    EXPECT_EQ(executed(), Commands {});

    // The device subscribes to both; the demands then reach it as channel values.
    deliver(peer::command(DeviceAddress, 0, VLinkChanSubscribe, uint32_t(bridge->channelA), 1));
    exchange();
    deliver(peer::command(DeviceAddress, 0, VLinkChanSubscribe, uint32_t(bridge->channelB), 2));
    exchange();
    ASSERT_TRUE(vlink_chan_subscribed(uint8_t(bridge->channelA)));
    ASSERT_TRUE(vlink_chan_subscribed(uint8_t(bridge->channelB)));
    published();

    distanceMeasure->ZvjTargetValue = 0.25f;
    dynamic->FocusTargetValue = 0.5f;
    bridge->publishChannels();
    const uint32_t zvj = uint32_t(bridge->channelA) << 16 | 49151;  // (1 - 0.25) * 65535
    const uint32_t focus = uint32_t(bridge->channelB) << 16 | 32767;
    EXPECT_EQ(executed(), (Commands { { VLinkChanValue, zvj }, { VLinkChanValue, focus } }));
    EXPECT_EQ(distanceMeasure->ZvjSourceSwitchDisabled, 1);
    EXPECT_EQ(publishedIds(), Ids { 15 });

    // Close to the far end the source may be switched again.
    distanceMeasure->ZvjTargetValue = 0.97f;
    bridge->publishChannels();
    EXPECT_EQ(distanceMeasure->ZvjSourceSwitchDisabled, 0);
    EXPECT_EQ(publishedIds(), Ids { 15 });
    executed();

    // The slider leaves ZVJ: the device is told and both channels go.
    persistent->SliderAssignment = gen::Axis::Focus;
    const int b = bridge->channelB;
    bridge->poll();
    EXPECT_EQ(bridge->channelA, -1);
    EXPECT_EQ(bridge->channelB, -1);
    EXPECT_EQ(vlink_chan(uint8_t(a)), nullptr);
    EXPECT_EQ(vlink_chan(uint8_t(b)), nullptr);
    const Commands off = executed();
    ASSERT_GE(off.size(), 2u);
    EXPECT_EQ(off[0], (Command { 2829, 32 }));
    EXPECT_EQ(off[1], (Command { 2824, 0 }));
}

TEST_F(FocusbugBridgeTest, TheDeviceLeavingTakesTheChannelsAndTheDistanceStateAlong)
{
    join();
    persistent->SliderAssignment = gen::Axis::ZVJ;
    deliver(state(64, 1, 0, 0));
    deliver(marker(1, 3.0f));
    bridge->poll();
    ASSERT_GE(bridge->channelA, 0);
    const int a = bridge->channelA;
    published();

    deliver(frame(0, { 3, 0, 0 }));  // a distance of 0: the device leaves the bus
    ASSERT_EQ(vlink_dist_count(), 0);
    bridge->poll();
    EXPECT_EQ(bridge->channelA, -1);
    EXPECT_EQ(bridge->channelB, -1);
    EXPECT_EQ(vlink_chan(uint8_t(a)), nullptr);
    EXPECT_EQ(distanceMeasure->ZvjSource, gen::ZvjSources::None);
    EXPECT_EQ(distanceMeasure->FocusBugDeviceCount, 0);
    EXPECT_EQ(distanceMeasure->CtmState, gen::CtmStates::NotAvailable);
    EXPECT_EQ(markerValue(1), -1.0f);
}

TEST_F(FocusbugBridgeTest, WhileTheRadioIsTheSourceTheBridgeStaysIdle)
{
    join();
    persistent->SliderAssignment = gen::Axis::ZVJ;
    distanceMeasure->ZvjSource = gen::ZvjSources::Radio;
    deliver(state(64, 1, 0, 0x80));
    bridge->poll();
    EXPECT_EQ(bridge->channelA, -1);
    EXPECT_EQ(distanceMeasure->ZvjSource, gen::ZvjSources::Radio);
    EXPECT_EQ(distanceMeasure->FocusBugDeviceCount, 0);
    EXPECT_EQ(executed(), Commands {});
    EXPECT_EQ(publishedIds(), Ids {});
}

} // namespace
