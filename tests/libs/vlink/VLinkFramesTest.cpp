// The single-frame operations of the motor bus: the motor side's reports, the master's raw
// sends, the library axis update and the device side of the distance-device, camera and
// controller frames. Each frame the unit sends is checked twice: against the frame tables as
// the independent peer builds and reads them, and read back through the stack's own decoder
// as if another device had sent it.

#include "VLinkBus.h"
#include "vlinkaxis.h"
#include "vlinkmotor.h"
#include "vlinkmotorframes.h"
#include "vlinkuserframes.h"
#include "vlinkusers.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

namespace {

using peer::floatBytes;
using peer::frameId;

constexpr uint8_t MotorAddress = 20;

// A frame the unit sent, as if `source` had sent it to `destination`.
CanFrame resent(const CanFrame& frame, unsigned source, unsigned destination)
{
    const peer::Heard h = peer::hear(frame);
    return peer::frame(frameId(h.kind, h.subkind, source, destination, h.response, h.responseRequested), h.data);
}

// ---- The motor side's reports, read by a master -------------------------------------------

class VLinkMotorReports : public VLinkBus {
protected:
    void SetUp() override
    {
        VLinkBus::SetUp();
        joinReported(motor);
        slot = vlink_motor_by_key(VLinkKeyFocus);
        ASSERT_NE(slot, nullptr);
    }

    // The one frame the unit sent since the last call, as the motor's own report.
    CanFrame takeReport()
    {
        EXPECT_EQ(sent.size(), 1u);
        const CanFrame report = sent.empty() ? CanFrame {} : sent.back();
        forget();
        return report;
    }

    peer::Motor motor;
    MotorUserSlot* slot { nullptr };
};

TEST_F(VLinkMotorReports, EveryReportHasThePeersLayoutAndFillsTheMastersSlot)
{
    struct Case {
        const char* what;
        void (*send)();
        CanFrame expected;  // as the peer builds the motor's report
        void (*check)(const MotorUserSlot&);
    };
    const Case cases[] = {
        { "position with state C",
            [] { vlink_motor_report_position(0, 1234, VLinkShortStateC); },
            peer::positionReport(MotorAddress, 0, 1234, false, true),
            [](const MotorUserSlot& s) {
                EXPECT_EQ(s.position, 2234u);
                EXPECT_EQ(s.stateFlags, VLinkStateC);
            } },
        { "special state",
            [] { vlink_motor_report_special(0, 9, 0); },
            peer::shortStatus(MotorAddress, 0, 0, 1, 9),
            [](const MotorUserSlot& s) {
                EXPECT_TRUE(s.stateFlags & VLinkStateSpecial);
                EXPECT_EQ(s.specialCode, 9);
                EXPECT_EQ(s.position, 2234u) << "the position stays";
            } },
        { "no position",
            [] { vlink_motor_report_unknown(0, 0); },
            peer::shortStatus(MotorAddress, 0, 0, 0, 0),
            [](const MotorUserSlot& s) {
                EXPECT_EQ(s.position, 0u);
                EXPECT_EQ(s.stateFlags, 0);
            } },
        { "full status with ranges",
            [] {
                VLinkFullReport r;
                r.rangesValid = true;
                r.first = 0x54321;
                r.second = 0xABCDE;
                r.settingS = 2;
                r.settingT = 1;
                r.master = 37;
                vlink_motor_report_full(r);
            },
            peer::fullStatus(MotorAddress,
                [] {
                    peer::FullStatus s;
                    s.rangesValid = true;
                    s.first = 0x54321;
                    s.second = 0xABCDE;
                    s.settingS = 2;
                    s.settingT = 1;
                    s.master = 37;
                    return s;
                }()),
            [](const MotorUserSlot& s) {
                EXPECT_EQ(s.position, 0x54321u);
                EXPECT_EQ(s.upperEnd, 0xABCDEu);
                EXPECT_EQ(s.settingS, 2);
                EXPECT_EQ(s.settingT, 1);
                EXPECT_EQ(s.controllingMaster, 37);
            } },
        { "control state",
            [] {
                VLinkControlReport r;
                r.settingS = 1;
                r.settingT = 2;
                r.priority = 2;
                r.settingValue1 = 1500;
                r.settingValue2 = 9000;
                r.optionBit = true;
                r.master = 5;
                vlink_motor_report_control(r);
            },
            peer::controlState(MotorAddress, 0, 0, 5, 2, true, 1500, 9000, 1, 2),
            [](const MotorUserSlot& s) {
                EXPECT_EQ(s.controllingMaster, 5);
                EXPECT_EQ(s.controllingPriority, 2);
                EXPECT_EQ(s.settingValue1, 1500u);
                EXPECT_EQ(s.settingValue2, 9000u);
                EXPECT_TRUE(s.pending & VLinkOptionBit);
            } },
        { "total value",
            [] { vlink_motor_report_total(0, 0x12345678, 0x9ABC, 0xDE); },
            peer::frame(frameId(1, 13, MotorAddress, 127, false, false), { 0x00, 0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0xDE }),
            [](const MotorUserSlot& s) {
                EXPECT_EQ(s.total, 0x12345678u);
                EXPECT_EQ(s.totalExtension, 0x9ABC);
                EXPECT_EQ(s.totalExtensionByte, 0xDE);
            } },
        { "status 15",
            [] { vlink_motor_report_status15(0xA3, 0x1111, 0x2222); },
            peer::frame(frameId(1, 15, MotorAddress, 127, false, false), { 0xA3, 0x11, 0x11, 0x22, 0x22 }),
            [](const MotorUserSlot& s) {
                EXPECT_EQ(s.status15X, 0x1111);
                EXPECT_EQ(s.status15Y, 0x2222);
                EXPECT_EQ(s.status15, 1);
                EXPECT_EQ(s.specialFlags & 0xF8, 0xA0 | 0x08);
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.send();
        const CanFrame report = takeReport();
        const peer::Heard heard = peer::hear(report);
        EXPECT_EQ(heard.destination, 127u) << "a report goes to every master";
        EXPECT_FALSE(heard.responseRequested);
        EXPECT_TRUE(heard.sentMark);
        EXPECT_EQ(heard.data, peer::hear(c.expected).data);
        deliver(resent(report, MotorAddress, 127));
        c.check(*slot);
    }
}

// The full status carries the index 8 above its value; a short status has it on top.
TEST_F(VLinkMotorReports, TheMotorIndexTravelsInEachReportsOwnPlace)
{
    VLinkFullReport full;
    full.index = 3;
    vlink_motor_report_full(full);
    EXPECT_EQ(peer::hear(takeReport()).data[1] & 0x0F, 11);
    vlink_motor_report_position(5, 7, 0);
    EXPECT_EQ(peer::hear(takeReport()).data[0] >> 4, 5);
    VLinkControlReport control;
    control.index = 6;
    vlink_motor_report_control(control);
    EXPECT_EQ(peer::hear(takeReport()).data[0] >> 5, 6);
}

class VLinkMotorReportsOnTwoChannels : public VLinkBus {
protected:
    void SetUp() override { start(true); }
};

// Channel 0 gets the control state as the motor knows it; channel 1 gets the master as that
// side knows it (a master of channel 0 is nobody there), marked as moved.
TEST_F(VLinkMotorReportsOnTwoChannels, TheControlStateGoesToBothChannelsWithTheMasterMoved)
{
    VLinkControlReport r;
    r.master = 2;
    r.priority = 1;
    vlink_motor_report_control(r);
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sentChannel1.size(), 1u);
    const peer::Heard own = peer::hear(sent[0]);
    const peer::Heard other = peer::hear(sentChannel1[0]);
    EXPECT_EQ(own.data[7] >> 1, 2);
    EXPECT_EQ(own.data[0] & 0x10, 0);
    EXPECT_EQ(other.data[7] >> 1, 126);
    EXPECT_EQ(other.data[0] & 0x10, 0x10);
    EXPECT_EQ(own.data[2], other.data[2]);
}

// ---- The master's raw sends, read by a motor -----------------------------------------------

class VLinkMasterFrames : public VLinkBus {
protected:
    void SetUp() override
    {
        VLinkUserHooks hooks;
        hooks.optionBit = [](uint8_t, uint8_t) -> uint8_t { return 0; };
        hooks.settingValues = [this](uint8_t, uint16_t a, uint16_t b) { note("values", a, b); };
        hooks.cycle = [] {};
        hooks.positionDemand = [this](uint16_t a, uint16_t b) { note("demand", a, b); };
        hooks.alternativeDemand = [this](uint16_t a, uint16_t b) { note("alternative", a, b); };
        hooks.valueDemand = [this](uint16_t a, uint32_t b) { note("value", a, b); };
        hooks.flagValue = [this](uint8_t, uint16_t value, uint8_t flag) { note("flag", value, flag); };
        hooks.indexedFlagValue = [this](uint16_t value, uint8_t flag, uint8_t index) {
            note("indexed", value, flag * 16 + index);
        };
        hooks.wideValue = [this](uint32_t value) { note("wide", value, 0); };
        hooks.extraFlag = [this](uint8_t flag) { note("extra", flag, 0); };
        hooks.specialRequest = [this](uint8_t index) { note("special", index, 0); };
        hooks.specialState = [this](uint8_t index, uint8_t on) { note("state", index, on); };
        VLinkHostIo io;
        io.sendChannel0 = [this](const CanFrame& f) { sent.push_back(f); };
        vlink_init(OwnSerial, OwnType, OwnVersion, "Motor", hooks, io, {});
        const VLinkCommandHandlers none;
        vlink_cmd_init(&none, 0);
        // A master at 0 with a smaller identity: the unit, a motor here, moves to address 1.
        deliver(peer::announce({ 0, 100, 7 }));
        own = vlink_own_address(0);
        ASSERT_EQ(own, 1);
    }

    void note(const char* what, uint32_t a, uint32_t b)
    {
        calls.push_back(std::string(what) + " " + std::to_string(a) + " " + std::to_string(b));
    }

    // The last frame the unit sent, as master 0's frame to the unit.
    CanFrame asFromMaster() const { return resent(sent.back(), 0, own); }

    std::vector<std::string> calls;
    uint8_t own { 0 };
};

TEST_F(VLinkMasterFrames, EachRawSendReachesTheMotorSidesHook)
{
    // The settings word that asks for control, as a master builds it (priority 3, index 0).
    const uint32_t word = 0x40 | 0x10 | 3u << 21;
    vlink_motor_send_settings_raw(9, word, 700, 800);
    const peer::Heard settings = peer::hear(sent.back());
    EXPECT_EQ(settings.destination, 9u);
    EXPECT_TRUE(settings.responseRequested);
    const peer::SettingsWord w = peer::settingsWord(settings.data);
    EXPECT_TRUE(w.controlRequest);
    EXPECT_EQ(w.priority, 3u);
    EXPECT_EQ(w.value1, 700);
    EXPECT_EQ(w.value2, 800);
    deliver(asFromMaster());
    EXPECT_EQ(vlink_motor_owner(0).master, 0);

    struct Case {
        const char* what;
        void (*send)();
        unsigned subkind;
        std::vector<uint8_t> data;  // as the frame table lays it out
        std::string call;
    };
    const Case cases[] = {
        { "position demand", [] { vlink_motor_send_position(9, 100, 200, 0); }, 3, { 100, 0, 200, 0, 0 },
            "demand 100 200" },
        { "alternative demand", [] { vlink_motor_send_alternative(9, 300, 400, 0); }, 4, { 44, 1, 144, 1, 0 },
            "alternative 300 400" },
        { "value demand", [] { vlink_motor_send_value(9, 5, 0x01020304, 0); }, 5, { 5, 0, 4, 3, 2, 1, 0 },
            "value 5 16909060" },
        { "flag value", [] { vlink_motor_send_flag_value(9, 0x1234, true); }, 8, { 1, 0x34, 0x12 },
            "flag 4660 1" },
        { "indexed flag value", [] { vlink_motor_send_indexed_flag_value(9, 0x0102, true, 2); }, 14,
            { 0x21, 0x02, 0x01 }, "indexed 258 18" },
        { "wide value", [] { vlink_motor_send_wide(0xA0B0C0D0); }, 9, { 0xD0, 0xC0, 0xB0, 0xA0 },
            "wide 2695938256 0" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        calls.clear();
        c.send();
        const peer::Heard heard = peer::hear(sent.back());
        EXPECT_EQ(heard.kind, 1u);
        EXPECT_EQ(heard.subkind, c.subkind);
        EXPECT_EQ(heard.data, c.data);
        deliver(asFromMaster());
        EXPECT_EQ(calls, std::vector<std::string> { c.call });
    }
    EXPECT_EQ(peer::hear(sent.back()).destination, 0u) << "the wide value goes to address 0";

    // A special request as built: all three request bits and the extra flag.
    calls.clear();
    const uint8_t special[8] { 0x0F | 0x20, 1 };
    vlink_motor_send_special_raw(9, special);
    const peer::SpecialRequest request = peer::specialRequest(peer::hear(sent.back()).data);
    EXPECT_TRUE(request.extraPending);
    EXPECT_EQ(request.bits, 7u);
    EXPECT_EQ(request.index, 2u);
    EXPECT_TRUE(peer::hear(sent.back()).responseRequested);
    deliver(asFromMaster());
    EXPECT_EQ(calls, (std::vector<std::string> { "extra 1 0", "special 2 0", "state 2 1", "state 2 0" }));

    // Subkind 10 goes to every master and no motor takes it.
    const uint8_t ten[8] { 1, 2, 3, 4, 5, 6, 7, 8 };
    vlink_motor_broadcast_10(ten);
    EXPECT_EQ(peer::hear(sent.back()).destination, 127u);
    EXPECT_EQ(peer::hear(sent.back()).data, (std::vector<uint8_t> { 1, 2, 3, 4, 5, 6, 7, 8 }));
}

// ---- The library axis update ---------------------------------------------------------------

TEST(VLinkAxisKeys, EachAxisBitNamesItsMotorsFunctionKey)
{
    const std::pair<uint32_t, uint32_t> cases[] = {
        { 1, 0 }, { 2, 1 }, { 4, 2 }, { 128, 7 }, { 256, 3 }, { 512, 4 }, { 1024, 10 }, { 2048, 11 },
        { 4096, 12 }, { 8192, 13 }, { 0, 5 }, { 0x40, 5 },
    };
    for (const auto& [bit, key] : cases)
        EXPECT_EQ(vlink_axis_key_of(bit), key) << bit;
}

class VLinkAxis : public VLinkBus {
protected:
    void SetUp() override
    {
        VLinkBus::SetUp();
        joinReported(motor);
        record.axis = VLinkAxisFocus;
        record.priority = 4;
        record.speed = 65535;
        record.target = 30000;
    }

    // One control cycle; the motor answers and reports its status with the settings it took.
    void update()
    {
        vlink_axis_update(record, masks);
        exchange(motor);
        peer::FullStatus s;
        s.functionKey = motor.functionKey;
        s.optionBit = motor.optionBit;
        s.master = motor.master;
        s.settingS = motor.settingS;
        s.settingT = motor.settingT;
        deliver(peer::fullStatus(MotorAddress, s));
    }

    // Motor-user frames of the last cycle, by subkind.
    std::vector<unsigned> subkinds() const
    {
        std::vector<unsigned> out;
        for (const peer::Heard& h : sentOfKind(1)) {
            if (!h.response)
                out.push_back(h.subkind);
        }
        return out;
    }

    peer::Motor motor;
    VLinkAxisRecord record;
    VLinkAxisMasks masks;
};

TEST_F(VLinkAxis, ARequestedAxisTakesItsMotorAndSendsTheRecordsDemand)
{
    masks.requested = VLinkAxisFocus;
    update();
    EXPECT_EQ(subkinds(), std::vector<unsigned> { 2 }) << "control is asked for first";
    EXPECT_EQ(motor.master, 0u);
    EXPECT_EQ(masks.controlled, 0u) << "not granted yet when the cycle ran";
    forget();

    for (uint32_t target : { 30000u, 31000u }) {
        record.target = target;
        update();
        EXPECT_EQ(masks.controlled, uint32_t(VLinkAxisFocus));
        ASSERT_FALSE(motor.demands.empty());
        EXPECT_EQ(motor.demands.back().value1, 65535);
        EXPECT_EQ(motor.demands.back().value2, target);
        const MotorUserSlot* slot = vlink_motor_by_key(VLinkKeyFocus);
        EXPECT_EQ(slot->lastDemand, target) << "kept in plain counts";
    }

    // The reverse bit selects the alternative demand; an alternative value replaces either.
    forget();
    vlink_motor_by_key(VLinkKeyFocus)->stateFlags |= VLinkStateReverse;
    update();
    EXPECT_EQ(subkinds(), std::vector<unsigned> { 4 });
    forget();
    record.indexedFlagValue = { true, 77, true };
    update();
    EXPECT_EQ(subkinds(), std::vector<unsigned> { 14 });
    EXPECT_EQ(sentOfKind(1).back().data, (std::vector<uint8_t> { 0x01, 77, 0 }));
    forget();
    record.flagValue = { true, 0x1234, false };
    update();
    EXPECT_EQ(subkinds(), std::vector<unsigned> { 8 });
    EXPECT_EQ(sentOfKind(1).back().data, (std::vector<uint8_t> { 0x00, 0x34, 0x12 }));

    // No longer requested: the release goes out once and the axis is no longer controlled.
    forget();
    masks.requested = 0;
    update();
    EXPECT_EQ(subkinds(), std::vector<unsigned> { 2 });
    EXPECT_FALSE(peer::settingsWord(motorFrames(2).back().data).controlRequest);
    EXPECT_EQ(motor.master, 127u);
    forget();
    update();
    EXPECT_TRUE(subkinds().empty());
    EXPECT_EQ(masks.controlled, 0u);
}

TEST_F(VLinkAxis, TheRecordsModesAndSettingsGoOutInTheSettingsWord)
{
    masks.requested = VLinkAxisFocus;
    update();
    update();
    forget();

    struct Case {
        const char* what;
        void (*change)(VLinkAxisRecord&);
        unsigned changed;      // word bits 0-3
        unsigned moreChanged;  // word bits 5-6
        bool optionBit;
        unsigned valueE;
    };
    const Case cases[] = {
        { "mode 18 forces the option bit", [](VLinkAxisRecord& r) { r.mode = VLinkAxisRecord::ModeOptionBit; }, 1, 0,
            true, 0 },
        { "mode 129 clears it and stops the motor", [](VLinkAxisRecord& r) { r.mode = VLinkAxisRecord::ModeStop; }, 1, 1,
            false, 0 },
        { "suspended", [](VLinkAxisRecord& r) { r.state = VLinkAxisRecord::StateSuspended; }, 0, 1, false, 5 },
        { "settings S and T", [](VLinkAxisRecord& r) {
              r.settingS = 2;
              r.settingT = 3;
          }, 2 | 4, 0, false, 5 },
        { "setting values", [](VLinkAxisRecord& r) {
              r.settingValue1 = 5000;
              r.settingValue2 = 7000;
          }, 0, 2, false, 5 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change(record);
        // The peer does not model the option bit: it reports what the unit asked for.
        motor.optionBit = c.optionBit;
        update();
        const auto settings = motorFrames(2);
        ASSERT_EQ(settings.size(), 1u);
        const peer::SettingsWord w = peer::settingsWord(settings[0].data);
        EXPECT_EQ(w.changed, c.changed);
        EXPECT_EQ(w.moreChanged, c.moreChanged);
        EXPECT_EQ(w.optionBit, c.optionBit);
        EXPECT_EQ(w.valueE, c.valueE);
        EXPECT_TRUE(w.controlRequest);
        if (c.moreChanged & 2) {
            EXPECT_EQ(w.value1, 4000) << "the record's values stand 1000 above the slot's";
            EXPECT_EQ(w.value2, 6000);
        }
        forget();
        // Acknowledged, and the mode and state back to plain driving: the next cycle sends
        // the demand again. (A stop or a suspension is sent again on every cycle it lasts.)
        record.mode = 0;
        record.state = 0;
        update();
        EXPECT_TRUE(motorFrames(2).empty());
        forget();
    }
}

TEST_F(VLinkAxis, ARecordWhoseAxisHasNoMotorIsCleared)
{
    record.axis = VLinkAxisAux;
    record.mode = 18;
    masks.requested = VLinkAxisAux;
    masks.controlled = VLinkAxisAux | VLinkAxisFocus;
    update();
    EXPECT_TRUE(sentOfKind(1).empty());
    EXPECT_EQ(record.axis, uint32_t(VLinkAxisAux));
    EXPECT_EQ(record.target, VLinkNoValue);
    EXPECT_EQ(record.speed, 0);
    EXPECT_EQ(record.mode, 0);
    EXPECT_EQ(masks.controlled, uint32_t(VLinkAxisFocus));
}

// ---- Distance devices, cameras and controllers (device side) ------------------------------

class VLinkDeviceFrames : public VLinkBus {
protected:
    void SetUp() override
    {
        VLinkBus::SetUp();
        device.capabilities = 0x00D00000;  // distance device, camera and controller
        join(device);
        forget();
    }

    // The frame the unit sent: its subkind and data; then read back as the device's.
    peer::Heard takeAndReadBack()
    {
        EXPECT_FALSE(sent.empty());
        const CanFrame frame = sent.back();
        forget();
        deliver(resent(frame, MotorAddress, 127));
        return peer::hear(frame);
    }

    static std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

    peer::Motor device;
};

TEST_F(VLinkDeviceFrames, DistanceFramesHaveTheTablesLayoutAndFillTheMastersEntry)
{
    vlink_dist_send_distance(3, 2500);
    peer::Heard h = takeAndReadBack();
    EXPECT_EQ(h.kind, 6u);
    EXPECT_EQ(h.subkind, 0u);
    EXPECT_EQ(h.destination, 127u);
    EXPECT_EQ(h.data, (std::vector<uint8_t> { 3, 0xC4, 0x09 }));
    EXPECT_EQ(vlink_dist_get(0, 0), 2500);
    EXPECT_EQ(vlink_dist_get(0, 12), 3);

    vlink_dist_send_value11(1.25f);
    h = takeAndReadBack();
    EXPECT_EQ(h.subkind, 1u);
    EXPECT_EQ(h.data, concat(floatBytes(1.25f), { 0, 0, 0, 0 }));
    float value = 0;
    ASSERT_EQ(vlink_dist_get_value(0, 11, value), 1);
    EXPECT_FLOAT_EQ(value, 1.25f);

    vlink_dist_send_device_state(7, true, true);
    h = takeAndReadBack();
    EXPECT_EQ(h.data, std::vector<uint8_t> { 0x1F });
    EXPECT_EQ(vlink_dist_get(0, 3), 7);
    EXPECT_EQ(vlink_dist_get(0, 7), 1);
    EXPECT_EQ(vlink_dist_get(0, 8), 1);
    EXPECT_EQ(vlink_dist_get(0, 4), 1);

    vlink_dist_send_values56(0.5f, 2.0f);
    h = takeAndReadBack();
    EXPECT_EQ(h.data, concat(floatBytes(0.5f), floatBytes(2.0f)));
    ASSERT_EQ(vlink_dist_get_value(0, 6, value), 1);
    EXPECT_FLOAT_EQ(value, 2.0f);

    vlink_dist_send_values1415(3.0f, 4.0f);
    h = takeAndReadBack();
    EXPECT_EQ(h.data.size(), 8u);
    ASSERT_EQ(vlink_dist_get_value(0, 15, value), 1);
    EXPECT_FLOAT_EQ(value, 4.0f);
    vlink_dist_send_values1415(0.0f, 0.0f);
    h = takeAndReadBack();
    EXPECT_TRUE(h.data.empty()) << "both cleared: a frame of no data";
    ASSERT_EQ(vlink_dist_get_value(0, 14, value), 1);
    EXPECT_FLOAT_EQ(value, 0.0f);

    vlink_dist_send_typed(0, 5, std::bit_cast<uint32_t>(4.25f));
    h = takeAndReadBack();
    EXPECT_EQ(h.data, concat({ 0x05 }, floatBytes(4.25f)));
    ASSERT_EQ(vlink_dist_get_value(0, 69, value), 1);
    EXPECT_FLOAT_EQ(value, 4.25f);
    vlink_dist_send_typed(3, 0, 0);
    h = takeAndReadBack();
    EXPECT_EQ(h.data, std::vector<uint8_t> { 0x30 }) << "a value of 0 is a frame of one byte";

    vlink_dist_send_slot(1, false, true, 1.5f, 2, 0);
    h = takeAndReadBack();
    EXPECT_EQ(h.subkind, 16u + 4 + 1);
    EXPECT_EQ(h.data, concat(floatBytes(1.5f), { 2, 0, 0, 0 }));
    EXPECT_EQ(vlink_dist_get(0, 33), 2);
    ASSERT_EQ(vlink_dist_get_value(0, 49, value), 1);
    EXPECT_FLOAT_EQ(value, 1.5f);
    vlink_dist_send_slot(2, true, false, 0.75f, 0, 0);
    h = takeAndReadBack();
    EXPECT_EQ(h.subkind, 16u + 8 + 2);
    EXPECT_EQ(h.data.size(), 4u);

    vlink_dist_send_wide(std::bit_cast<uint32_t>(6.5f));
    h = takeAndReadBack();
    EXPECT_EQ(h.subkind, 9u);
    ASSERT_EQ(vlink_dist_get_value(0, 55, value), 1);
    EXPECT_FLOAT_EQ(value, 6.5f);
}

TEST_F(VLinkDeviceFrames, CameraFramesHaveTheTablesLayoutAndFillTheActiveCamera)
{
    VLinkCameraDeviceFrame f;
    f.field80 = 5;
    f.field83 = true;
    f.priority = 2;
    f.field81 = 3;
    f.field82 = 4;
    f.field84 = 6;
    f.field87 = true;
    f.field86 = 2;
    f.field85 = 0x77;
    f.field88 = true;
    f.field3 = 0x56;
    f.field7 = true;
    f.field4 = 0x0B;
    f.field17 = true;
    f.field13 = 1;
    f.field12 = 4;
    f.field18 = 0xA4;
    vlink_dist_send_camera_device(f);
    const peer::Heard h = takeAndReadBack();
    EXPECT_EQ(h.subkind, 8u);
    EXPECT_EQ(h.data, (std::vector<uint8_t> { 0x55, 0x43, 0xAE, 0x77, 0x55, 0x7B, 4, 0xA4 }));
    for (const auto& [field, expected] : std::vector<std::pair<int, int>> {
             { 80, 5 }, { 83, 1 }, { 81, 3 }, { 82, 4 }, { 84, 6 }, { 87, 1 }, { 86, 2 }, { 85, 0x77 }, { 88, 1 } })
        EXPECT_EQ(vlink_cam_get(field), expected) << field;
    EXPECT_EQ(vlink_cam_priority(), 3);
    for (const auto& [field, expected] : std::vector<std::pair<int, int>> {
             { 3, 0x56 }, { 7, 1 }, { 8, 0 }, { 4, 0x0B }, { 17, 1 }, { 13, 1 }, { 12, 4 }, { 18, 0xA4 } })
        EXPECT_EQ(vlink_dist_get(0, field), expected) << field;

    // The status frame keeps the head and clears the other camera fields.
    vlink_cam_send_status(9, false, 1);
    EXPECT_EQ(takeAndReadBack().data, (std::vector<uint8_t> { 0x92, 0, 0, 0, 0 }));
    EXPECT_EQ(vlink_cam_get(80), 9);
    EXPECT_EQ(vlink_cam_get(83), 0);
    EXPECT_EQ(vlink_cam_get(81), 0);
    EXPECT_EQ(vlink_cam_get(85), 0);
}

TEST_F(VLinkDeviceFrames, ControllerFramesHaveTheTablesLayoutAndFillTheControllerEntry)
{
    vlink_ctrl_send_value(0x43, 0x11223344, 0x5566);
    peer::Heard h = takeAndReadBack();
    EXPECT_EQ(h.kind, 3u);
    EXPECT_EQ(h.subkind, 0u);
    EXPECT_EQ(h.data, (std::vector<uint8_t> { 0x43, 0x44, 0x33, 0x22, 0x11, 0x66, 0x55 }));
    EXPECT_EQ(vlink_ctrl_get(0, 1), 0x11223344);
    EXPECT_EQ(vlink_ctrl_get(0, 6), 0x5566);
    EXPECT_EQ(vlink_ctrl_active_priority(), 2);

    vlink_ctrl_send_values(true, 0x01020304, 0x0506, 0x0708);
    h = takeAndReadBack();
    EXPECT_EQ(h.subkind, 3u);
    EXPECT_EQ(h.data, (std::vector<uint8_t> { 4, 3, 2, 1, 6, 5, 8, 7 }));
    EXPECT_EQ(vlink_ctrl_get(0, 2), 0x01020304);
    EXPECT_EQ(vlink_ctrl_get(0, 7), 0x0506);
    EXPECT_EQ(vlink_ctrl_get(0, 5), 0x0708);
    EXPECT_EQ(vlink_ctrl_get(0, 9), 1);
    vlink_ctrl_send_values(false, 1, 2, 3);
    EXPECT_EQ(takeAndReadBack().subkind, 4u);
    EXPECT_EQ(vlink_ctrl_get(0, 9), 0);

    vlink_ctrl_send_value5(0x0102, 0x03040506, true, 0x15);
    h = takeAndReadBack();
    EXPECT_EQ(h.data, (std::vector<uint8_t> { 2, 1, 6, 5, 4, 3, 0x2B }));
    EXPECT_EQ(vlink_ctrl_get(0, 4), 0x0102);
    EXPECT_EQ(vlink_ctrl_get(0, 3), 0x03040506);
    EXPECT_EQ(vlink_ctrl_get(0, 14), 1);
    EXPECT_EQ(vlink_ctrl_get(0, 16), 0x15);

    vlink_ctrl_send_value7(9, 10, 0x0B0C, 0x0D0E);
    h = takeAndReadBack();
    EXPECT_EQ(h.data, (std::vector<uint8_t> { 9, 10, 0x0C, 0x0B, 0x0E, 0x0D }));
    EXPECT_EQ(vlink_ctrl_get(0, 10), 9);
    EXPECT_EQ(vlink_ctrl_get(0, 12), 10);
    EXPECT_EQ(vlink_ctrl_get(0, 11), 0x0B0C);
    EXPECT_EQ(vlink_ctrl_get(0, 17), 0x0D0E);
}

} // namespace
