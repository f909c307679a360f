// The lens-control protocol against real blocks and the real broker, with a scripted peer on
// the other end: a master that announces itself and reports motors and camera, or a slave
// that speaks and steers the zoom. Time is an injected clock, moved by the tests.

#include "AccessWorld.h"
#include "QmtProtocol.h"

#include "gen/EventIds.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

using testing::Contains;
using testing::ElementsAre;
using testing::Field;
using namespace std::chrono_literals;

namespace {

using Bytes = std::vector<uint8_t>;

// One frame as the protocol handed it to the send callback. Equality covers number, bytes and
// frame format, so a test can match a whole frame, and a right payload in the wrong format still
// fails.
struct Sent {
    unsigned n;
    Bytes data;
    bool extended;
    bool operator==(const Sent&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages. An extended
// frame shows an "x" after its number, so two frames that differ only in format can be told apart.
void PrintTo(const Sent& sent, std::ostream* out)
{
    *out << sent.n << (sent.extended ? "x:" : ":");
    // The cast to unsigned is needed because a uint8_t would be streamed as a character. The
    // switch back to decimal keeps the hex setting from leaking into whatever is printed next on
    // the same stream.
    for (uint8_t byte : sent.data)
        *out << " " << std::hex << unsigned(byte) << std::dec;
}

// The camera link as the lens-control protocol sees it, recording what it is asked.
struct RecordingLink final : QmtCameraLink {
    int limitRequests { 0 };
    // Slot and on/off flag of each call in order, repeats included. Tests search it with Contains,
    // so other calls may come before or after the expected one.
    std::vector<std::pair<int, bool>> driven;
    int auxSkips { 0 };
    // Results are or-ed together, so a bit once reported stays set for the life of the link
    // object.
    int busy { 0 };
    bool remote { false };
    uint8_t information3 { 0 };
    // Not an output but an answer: the protocol reads it through isAuxMotorConnected(), and a test
    // sets it to pretend the motor is plugged in.
    bool aux { false };
    bool filter { false };
    std::vector<std::pair<float, float>> auxDemands;
    int clipSteps { 0 };
    int sendingSteps { 0 };

    void requestMotorLimits() override { ++limitRequests; }
    void setPartDriven(int slot, bool on) override { driven.emplace_back(slot, on); }
    void requestAuxSkipCalibration() override { ++auxSkips; }
    void addCameraSettingBusy(int result) override { busy |= result; }
    void setRemoteControl(bool on) override { remote = on; }
    unsigned char cameraInformationByte3() const override { return information3; }
    bool isAuxMotorConnected() const override { return aux; }
    bool isFilterMotorConnected() const override { return filter; }
    void setAuxDemand(float position, float speed) override { auxDemands.emplace_back(position, speed); }
    // Filter demands are swallowed without a record, so no test here can assert on them.
    void setFilterDemand(float, float) override {}
    void stepClipTimer() override { ++clipSteps; }
    void stepSending(bool, bool) override { ++sendingSteps; }
};

// The fixture owns everything the protocol is given: clock, axis values, sensor codes, camera link
// and table mask. The callbacks read these members at call time, so a test can change them after
// the protocol is built and the next tick or call sees the new value.
class QmtProtocolTest : public accesstest::AccessWorld {
protected:
    void SetUp() override
    {
        // The base world is set up before its shared blocks are written to.
        AccessWorld::SetUp();
        // This assignment shapes the payload bytes. With the slider on zoom, the zoom demand
        // carries a position; a test that wants a speed has to move zoom to the force pad first.
        persistent->KnobAssignment = gen::Axis::Focus;
        persistent->SliderAssignment = gen::Axis::Zoom;
        persistent->ForcePadAssignment = gen::Axis::Off;
        makeProtocol();
    }
    // A protocol as the owner builds it at start.
    void makeProtocol()
    {
        // Assigning a new object gives a protocol without roles, timers or remembered frames,
        // while the shared blocks, the link record and the clock keep what they hold. Tests that
        // loop over cases use this to start afresh, and have to reset block values themselves.
        protocol = std::make_unique<QmtProtocol>(
            blocks(),
            [this](unsigned n, const unsigned char* data, unsigned char length, bool extended) {
                // The bytes are copied out, so the record does not depend on the sender's buffer
                // after the callback returns.
                sent.push_back({ n, Bytes(data, data + length), extended });
            },
            [this](gen::Axis axis, float& position, float& speed) {
                position = positions[size_t(axis)];
                speed = speeds[size_t(axis)];
            },
            [this](gen::Axis axis) { return sensors[size_t(axis)]; }, &link, &tableMask, [this] { return clock; });
        // The hook is set after construction, so a call made from within the constructor would not
        // be counted. Rebuilding the protocol needs it set again, which is why it belongs in this
        // helper.
        protocol->linkStateHook = [this] { ++linkChecks; };
    }

    void receive(unsigned n, Bytes data, bool extended = false)
    {
        // The protocol takes the message number shifted up by five bits: 512 arrives as 16384.
        // Tests that call protocol->receive() directly have to shift it themselves.
        protocol->receive(n << 5, data.data(), unsigned(data.size()), extended);
    }
    // A master announces itself in its period: one announce alone makes none.
    void becomeSlave()
    {
        // Both announces come at the same clock reading, so they count as being in one period. The
        // first check shows that one announce changes nothing. A failed ASSERT leaves only this
        // helper; the calling test runs on.
        receive(QmtProtocol::announceMessage, { 0 });
        ASSERT_FALSE(protocol->isMasterDetected());
        receive(QmtProtocol::announceMessage, { 0 });
        ASSERT_TRUE(protocol->isMasterDetected());
    }
    // A slave keeps talking: the second frame makes it present.
    void slaveSpeaks(unsigned n, const Bytes& data)
    {
        // As with the master, two frames at the same clock reading. It must be called with no
        // slave present and no recent first frame remembered, or the first check fails.
        receive(n, data);
        ASSERT_FALSE(protocol->isSlavePresent());
        receive(n, data);
        ASSERT_TRUE(protocol->isSlavePresent());
    }
    // The clock moves before each tick, so ticks(1) judges time-outs 16 ms later than the last
    // receive. Tests that need an exact boundary move the clock themselves and call tick()
    // directly. Passing false for healthy plays a bus reset.
    void ticks(int count, bool healthy = true)
    {
        for (int i = 0; i < count; ++i) {
            clock += 16ms;
            protocol->tick(healthy);
        }
    }
    // Returns copies and leaves the record as it is. A test that counts the frames of one phase
    // has to clear sent first.
    std::vector<Sent> take(unsigned n)
    {
        std::vector<Sent> matching;
        std::copy_if(sent.begin(), sent.end(), std::back_inserter(matching), [n](const Sent& s) { return s.n == n; });
        return matching;
    }
    std::vector<unsigned> sentNumbers() const
    {
        std::vector<unsigned> numbers;
        for (const Sent& s : sent)
            numbers.push_back(s.n);
        return numbers;
    }

    // Starts 1000 s after the epoch, so a default-constructed time point lies far in the past
    // rather than at the present.
    std::chrono::steady_clock::time_point clock { std::chrono::steady_clock::time_point {} + 1000s };
    RecordingLink link;
    // The protocol holds a pointer to this and sets bits in it for tables that went out of
    // service.
    int tableMask { 0 };
    int linkChecks { 0 };
    // Positions, speeds and sensor codes are indexed by the axis value, so the arrays must stay
    // larger than the highest axis the protocol asks about.
    float positions[9] {};
    float speeds[9] {};
    int sensors[9] { 3, 0, 3, 1, 3, 3, 3, 3, 3 };
    std::vector<Sent> sent;
    // Declared last and so destroyed first: the protocol holds pointers and callbacks into the
    // members above, which must outlive it.
    std::unique_ptr<QmtProtocol> protocol;
};

// ---- Roles --------------------------------------------------------------------------------

TEST_F(QmtProtocolTest, AMasterHeardMakesTheUnitItsSlaveAndItsSilenceEndsThat)
{
    ticks(10);
    EXPECT_TRUE(sent.empty()) << "neither role yet: nothing to say";
    EXPECT_FALSE(protocol->isLinkPresent());

    becomeSlave();
    EXPECT_THAT(newLog(), testing::HasSubstr("QMT master detected"));
    ticks(1);
    // ElementsAre checks the order as well: the zoom demand goes out before the focus and iris
    // demand, and nothing else goes out on the first tick as a slave.
    EXPECT_THAT(sentNumbers(), ElementsAre(QmtProtocol::zoomDemandMessage, QmtProtocol::focusIrisDemandMessage));
    EXPECT_EQ(link.clipSteps, 1);
    EXPECT_EQ(link.sendingSteps, 1) << "the camera link's sending half runs while the link exists";

    // The master's camera status keeps it alive as well as its announcement.
    clock += 2s;
    // An empty status is too short to carry camera data, yet it counts as a sign of life. After
    // the next tick the last announce is about 4 s old but this frame only 2.016 s, which is still
    // under the 2.3 s time-out.
    receive(QmtProtocol::cameraStatusMessage, {});
    clock += 2s;
    ticks(1);
    EXPECT_TRUE(protocol->isMasterDetected());

    // No frame has come since the status, so the time-out is now passed. The same tick that drops
    // the master makes the unit announce itself.
    clock += QmtProtocol::masterTimeout;
    ticks(1);
    EXPECT_FALSE(protocol->isMasterDetected());
    EXPECT_TRUE(protocol->isAnnouncing());
}

TEST_F(QmtProtocolTest, SilenceOfTwoPointThreeSecondsMakesTheUnitAnnounceItselfOncePerPeriod)
{
    // The clock is moved by hand here, since the 16 ms steps of ticks() would jump over the
    // boundary. The comparison is strict: silence equal to the time-out does not count yet.
    clock += QmtProtocol::masterTimeout;
    protocol->tick(true);
    EXPECT_FALSE(protocol->isAnnouncing()) << "exactly the time-out is not yet past it";

    clock += 1ms;
    protocol->tick(true);
    ASSERT_TRUE(protocol->isAnnouncing());
    // The first announce goes out on the tick that starts announcing, without waiting for a period
    // to pass.
    EXPECT_THAT(sent, ElementsAre(Sent { QmtProtocol::announceMessage, { 0 }, false }));

    sent.clear();
    // After 999 ms nothing is sent, after 1001 ms one announce is: the period without a slave is
    // one second.
    clock += 999ms;
    protocol->tick(true);
    EXPECT_TRUE(sent.empty());
    clock += 2ms;
    protocol->tick(true);
    EXPECT_EQ(take(QmtProtocol::announceMessage).size(), 1u);

    // A slave that speaks shortens the period to 512 ms, and a master heard ends announcing.
    sent.clear();
    slaveSpeaks(QmtProtocol::slavePresentMessage, {});
    // One millisecond more than the short period, counted from the last announce. With the
    // one-second period still in force nothing would be sent here.
    clock += 513ms;
    protocol->tick(true);
    EXPECT_EQ(take(QmtProtocol::announceMessage).size(), 1u);
    EXPECT_TRUE(protocol->isSlavePresent());

    becomeSlave();
    EXPECT_FALSE(protocol->isAnnouncing());
    EXPECT_GT(linkChecks, 0);
}

TEST_F(QmtProtocolTest, ASlaveIsOneThatKeepsTalkingWhicheverOfItsNumbersItSends)
{
    struct Case {
        const char* name;
        unsigned n;
        Bytes data;
    };
    // Every number that tells of a slave, as a slave sends it (zoom steering assigned: it steers).
    const Case cases[] = {
        { "its status", QmtProtocol::slaveStatusMessage, { 0, 0 } },
        { "its zoom steering", QmtProtocol::zoomDemandMessage, { 0xD0, 0xD8, 0xF0 } },
        { "its presence", QmtProtocol::slavePresentMessage, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The steering flag lives in the shared block, which makeProtocol() does not touch.
        // Without this reset the zoom case would leave it set for the case after it.
        dynamic->ExternalZoomSteering = 0;
        makeProtocol();
        ticks(1);
        // One frame alone is no slave: nothing served, no zoom steered, the announce period kept.
        receive(c.n, c.data);
        ticks(1);
        EXPECT_FALSE(protocol->isLinkPresent());
        EXPECT_FALSE(protocol->isExternalZoomSteeringActive());
        EXPECT_FALSE(dynamic->ExternalZoomSteering);
        // Another one later than the slave's time-out is no second frame of the same slave.
        clock += QmtProtocol::slaveTimeout + 1ms;
        receive(c.n, c.data);
        ticks(1);
        EXPECT_FALSE(protocol->isLinkPresent());
        // The next within it is.
        clock += 64ms;
        // Presence, and for a zoom demand steering as well, is decided inside receive(): both are
        // checked before another tick runs.
        receive(c.n, c.data);
        EXPECT_TRUE(protocol->isSlavePresent());
        EXPECT_THAT(newLog(), testing::HasSubstr("QMT slave present"));
        EXPECT_EQ(protocol->isExternalZoomSteeringActive(), c.n == QmtProtocol::zoomDemandMessage);
        // A bus reset forgets the slave and its first frame alike.
        ticks(1, false);
        // Had only the presence been dropped, this frame would pair with the one before the reset
        // and bring the slave straight back.
        receive(c.n, c.data);
        EXPECT_FALSE(protocol->isSlavePresent());
    }
}

TEST_F(QmtProtocolTest, ABusResetForgetsAMastersFirstAnnounce)
{
    // One stray announce before a reset and one after are two strays, not a master.
    receive(QmtProtocol::announceMessage, { 0 });
    // Without this reset the two announces would make a master, since both fall within 16 ms.
    ticks(1, false);
    receive(QmtProtocol::announceMessage, { 0 });
    EXPECT_FALSE(protocol->isMasterDetected());
    // Two after it are.
    receive(QmtProtocol::announceMessage, { 0 });
    EXPECT_TRUE(protocol->isMasterDetected());
}

TEST_F(QmtProtocolTest, AMasterDrivesEveryLensAxisUntilItsMotorStatusNamesItsOwn)
{
    // Lists the axes in a fixed order, so ElementsAre can name the whole set. AUX and Filter are
    // asked about too, which shows that a master without a motor status does not take those over.
    const auto driven = [this] {
        std::vector<gen::Axis> axes;
        for (gen::Axis axis : { gen::Axis::Focus, gen::Axis::Iris, gen::Axis::Zoom, gen::Axis::AUX, gen::Axis::Filter })
            if (protocol->drivesAxis(axis))
                axes.push_back(axis);
        return axes;
    };
    EXPECT_THAT(driven(), testing::IsEmpty()) << "no master";
    becomeSlave();
    EXPECT_THAT(driven(), ElementsAre(gen::Axis::Focus, gen::Axis::Iris, gen::Axis::Zoom));
    // A status too short to name anything names nothing.
    receive(QmtProtocol::motorStatusMessage, { 0x00, 0x80, 0x00, 0x00, 0x00 });
    EXPECT_THAT(driven(), ElementsAre(gen::Axis::Focus, gen::Axis::Iris, gen::Axis::Zoom));
    receive(QmtProtocol::motorStatusMessage, { 0x00, 0x80, 0x00, 0x00, 0x00, 0x00 });
    EXPECT_THAT(driven(), ElementsAre(gen::Axis::Zoom));
    // A later status replaces the earlier set rather than adding to it: 0x80 in bytes 3 and 5
    // gives focus and iris, and zoom is released.
    receive(QmtProtocol::motorStatusMessage, { 0x00, 0x00, 0x00, 0x80, 0x00, 0x80 });
    EXPECT_THAT(driven(), ElementsAre(gen::Axis::Focus, gen::Axis::Iris));

    // A master that went and comes again has its axes to name again.
    clock += QmtProtocol::masterTimeout;
    // The loss of the master is found by the tick, so moving the clock alone would not empty the
    // list.
    ticks(1);
    EXPECT_THAT(driven(), testing::IsEmpty());
    becomeSlave();
    EXPECT_THAT(driven(), ElementsAre(gen::Axis::Focus, gen::Axis::Iris, gen::Axis::Zoom));

    // One that names none in its time (a camera without lens motors) drives none.
    clock += QmtProtocol::axesNamedTimeout;
    EXPECT_THAT(driven(), ElementsAre(gen::Axis::Focus, gen::Axis::Iris, gen::Axis::Zoom));
    clock += std::chrono::milliseconds(1);
    EXPECT_THAT(driven(), testing::IsEmpty());
    // The time limit ends the assumption, not the naming: a status that comes late still gives the
    // master the axis it names.
    receive(QmtProtocol::motorStatusMessage, { 0x00, 0x00, 0x00, 0x80, 0x00, 0x00 });
    EXPECT_THAT(driven(), ElementsAre(gen::Axis::Focus));
}

TEST_F(QmtProtocolTest, MessagesAreAnsweredInTheFormatOfTheLastOneReceived)
{
    // Both announces are extended frames, so the demands of the next tick have to be extended too.
    receive(QmtProtocol::announceMessage, { 0 }, true);
    receive(QmtProtocol::announceMessage, { 0 }, true);
    ticks(1);
    ASSERT_FALSE(sent.empty());
    EXPECT_TRUE(std::all_of(sent.begin(), sent.end(), [](const Sent& s) { return s.extended; }));
    sent.clear();
    // The last frame received was extended, so this shows an exception to the rule and not merely
    // the default format.
    protocol->sendFocusDistance(0, true, 1.0f, 0.0f);
    EXPECT_FALSE(sent.at(0).extended) << "the focus distance is always a standard frame";

    const unsigned unknown[] = { 276, 277, 278, 530, 541, 1055 };
    // The return value tells whether the number belongs to this protocol, not whether the frame
    // could be used. A null pointer with length 0 must therefore give false for a foreign number
    // and true for a known one.
    for (unsigned n : unknown)
        EXPECT_FALSE(protocol->receive(n << 5, nullptr, 0, false)) << n;
    const unsigned known[] = { 273, 274, 275, 279, 512, 529, 531, 533, 534, 535, 536, 537, 538, 539, 540 };
    for (unsigned n : known)
        EXPECT_TRUE(protocol->receive(n << 5, nullptr, 0, false)) << n << ", also when too short";
}

TEST_F(QmtProtocolTest, AnUnhealthyBusEndsTheSlaveRoleAndDropsTheMastersCameraData)
{
    becomeSlave();
    // Each of these stands for data that came from the master. They are given values other than
    // the cleared ones, or the checks after the reset would pass without anything being cleared.
    camera->CamDataAvailable = gen::CamDataState::Available;
    camera->CamType = gen::CameraType::Selka;
    std::strcpy(camera->CamFrontFilterName, "ND 0.6");
    dynamic->EntrancePupil = 42;
    lens->LensTableIris.TableActive = 1;
    published();

    ticks(1, false);
    EXPECT_FALSE(protocol->isLinkPresent());
    EXPECT_EQ(camera->CamDataAvailable, gen::CamDataState::NotAvailable);
    EXPECT_EQ(camera->CamType, gen::CameraType::Init);
    EXPECT_EQ(cameraBlock->text(offsetof(gen::MemCamera, CamIndex), 3), "-");
    EXPECT_EQ(cameraBlock->text(offsetof(gen::MemCamera, CamFrontFilterName), 30), "");
    EXPECT_EQ(dynamic->EntrancePupil, 0);
    EXPECT_EQ(tableMask & SharedMemProtocolAccess::IrisTable, SharedMemProtocolAccess::IrisTable)
        << "the owner learns which tables went out of service";
    const std::vector<uint32_t> ids = publishedIds();
    EXPECT_THAT(ids, Contains(uint32_t(gen::VarCamTypeChanged)));
    EXPECT_THAT(ids, Contains(uint32_t(gen::VarEntrancePupilChanged)));

    // A master that serves a slave only loses the slave.
    slaveSpeaks(QmtProtocol::slavePresentMessage, {});
    camera->CamType = gen::CameraType::Selka;
    ticks(1, false);
    EXPECT_FALSE(protocol->isSlavePresent());
    EXPECT_EQ(camera->CamType, gen::CameraType::Selka);
}

// ---- Demands as a slave --------------------------------------------------------------------

TEST_F(QmtProtocolTest, AnUnchangedDemandGoesOutOnEveryTwelfthTickAndAChangeAtOnce)
{
    becomeSlave();
    positions[size_t(gen::Axis::Zoom)] = 0.5f;
    ticks(1);
    ASSERT_EQ(take(QmtProtocol::zoomDemandMessage).size(), 1u);
    sent.clear();
    // The first tick sent both demands and started their counts. Eleven silent ticks and a frame
    // on the twelfth pin the repeat interval from both sides.
    ticks(11);
    EXPECT_TRUE(take(QmtProtocol::zoomDemandMessage).empty());
    EXPECT_TRUE(take(QmtProtocol::focusIrisDemandMessage).empty());
    ticks(1);
    EXPECT_EQ(take(QmtProtocol::zoomDemandMessage).size(), 1u);
    EXPECT_EQ(take(QmtProtocol::focusIrisDemandMessage).size(), 1u);

    sent.clear();
    // Three ticks in, neither repeat is due. The zoom frame on the next tick can only come from
    // the changed position, while focus and iris, at four of twelve, stay quiet.
    ticks(3);
    positions[size_t(gen::Axis::Zoom)] = 0.25f;
    ticks(1);
    const std::vector<Sent> zoom = take(QmtProtocol::zoomDemandMessage);
    ASSERT_EQ(zoom.size(), 1u);
    // 0.5 + 0.25 * 65535 = 16384.25: 0x4000. The slider drives zoom, which is not the pad's.
    EXPECT_EQ(zoom[0].data, (Bytes { 0x80 | 0x20 | 0x50, 0x40, 0x00 }));
    EXPECT_TRUE(take(QmtProtocol::focusIrisDemandMessage).empty()) << "focus and iris count on their own";
}

// One row of the zoom payload: which element steers zoom, the sensor code and axis values fed in,
// and the three bytes expected, a control byte followed by a 16-bit value, high byte first.
struct PayloadCase {
    const char* name;
    gen::Axis slider;
    gen::Axis forcePad;
    int zoomSensor;
    float zoomPosition;
    float zoomSpeed;
    Bytes zoom;
};

class ZoomPayloadTest : public QmtProtocolTest, public testing::WithParamInterface<PayloadCase> {};

// Asks for the payload directly, so neither a role nor a tick is needed. The slider sends the
// position: 0.5 + 1.0 x 65535 is cut to 65535, or 0xFFFF. The force pad sends a negated speed
// limited to 20000 either way: -3.0 would give 120000, which does not fit 16 bits, and goes out as
// 0x4E20. With neither assigned, bit 0 is set and the value is zero.
TEST_P(ZoomPayloadTest, ZoomDemandByItsControlElement)
{
    const PayloadCase& c = GetParam();
    persistent->ForcePadAssignment = c.forcePad;
    persistent->SliderAssignment = c.slider;
    sensors[size_t(gen::Axis::Zoom)] = c.zoomSensor;
    positions[size_t(gen::Axis::Zoom)] = c.zoomPosition;
    speeds[size_t(gen::Axis::Zoom)] = c.zoomSpeed;
    const auto payload = protocol->makeAxisPayload(gen::Axis::Zoom);
    EXPECT_EQ(Bytes(payload.begin(), payload.end()), c.zoom);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZoomPayloadTest,
    testing::Values(PayloadCase { "Slider", gen::Axis::Zoom, gen::Axis::Off, 1, 1.0f, 0.0f, { 0xF0, 0xFF, 0xFF } },
                    // Speed 0.25 x 40000 = 10000, sent negated: -10000 = 0xD8F0.
                    PayloadCase { "ForcePad", gen::Axis::Off, gen::Axis::Zoom, 2, 0.0f, 0.25f, { 0xD0, 0xD8, 0xF0 } },
                    PayloadCase { "ForcePadLimited", gen::Axis::Off, gen::Axis::Zoom, 2, 0.0f, -3.0f, { 0xD0, 0x4E, 0x20 } },
                    PayloadCase { "Unassigned", gen::Axis::Off, gen::Axis::Focus, 3, 0.0f, 0.0f, { 0x71, 0x00, 0x00 } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QmtProtocolTest, SkippingACalibrationPulsesBitOneOfEveryAxisPayload)
{
    becomeSlave();
    ticks(1);
    protocol->skipCalibration(gen::Axis::Zoom);
    EXPECT_THAT(newLog(), testing::HasSubstr("Skip Calibration"));
    // Despite its name this collects the tick numbers on which a zoom demand went out, while the
    // two vectors after it collect the value of bit 1.
    std::vector<int> zoomBit;
    std::vector<int> focusBit;
    std::vector<int> irisBit;
    for (int i = 0; i < 46; ++i) {
        sent.clear();
        ticks(1);
        const std::vector<Sent> zoom = take(QmtProtocol::zoomDemandMessage);
        const std::vector<Sent> focusIris = take(QmtProtocol::focusIrisDemandMessage);
        if (!zoom.empty())
            zoomBit.push_back(i);
        if (!focusIris.empty()) {
            // The frame carries two payloads of three bytes: focus begins at byte 0, iris at byte
            // 3. The calibration skipped is that of zoom, yet both of these show the pulse.
            focusBit.push_back((focusIris[0].data[0] >> 1) & 1);
            irisBit.push_back((focusIris[0].data[3] >> 1) & 1);
        }
    }
    // Each change goes out on the tick it happens: set at 0, clear at 15, set at 30, clear at 45.
    EXPECT_THAT(zoomBit, ElementsAre(0, 12, 15, 27, 30, 42, 45));
    EXPECT_THAT(focusBit, ElementsAre(1, 1, 0, 0, 1, 1, 0));
    EXPECT_EQ(focusBit, irisBit);
}

TEST_F(QmtProtocolTest, TorqueStatusAndRecordButtonFramesOfTheSlave)
{
    becomeSlave();
    persistent->FocusTorque = 3;
    // The torque frame goes out on the tick after this request. The eight further ticks show that
    // the request is used up by it, while any eight ticks in a row hold exactly two status frames
    // at one per four.
    protocol->requestAxisUpdate();
    ticks(1);
    const std::vector<Sent> torque = take(QmtProtocol::torqueMessage);
    ASSERT_EQ(torque.size(), 1u);
    EXPECT_EQ(torque[0].data.size(), 3u);
    EXPECT_EQ(torque[0].data[1], access.getTorque(int(gen::Axis::Focus)));
    sent.clear();
    ticks(8);
    EXPECT_TRUE(take(QmtProtocol::torqueMessage).empty()) << "once per request";
    EXPECT_EQ(take(QmtProtocol::slaveStatusMessage).size(), 2u) << "a status on every 4th tick";

    // The record button pressed on the unit shows in the status; the run/stop toggle too.
    dynamic->ButtonRecord = 1;
    protocol->toggleRecording();
    // The run/stop frame is the newest record before any tick runs, so toggleRecording() sends it
    // at once instead of queueing it.
    EXPECT_EQ(sent.back(), (Sent { QmtProtocol::runStopMessage, {}, false }));
    protocol->setAxisValue(true, gen::Axis::Iris);
    protocol->setAxisValue(true, gen::Axis::AUX);
    sent.clear();
    // Four ticks hold exactly one status. It has to carry the record button, the toggle and both
    // axis values set before, together in its two bytes.
    ticks(4);
    const std::vector<Sent> status = take(QmtProtocol::slaveStatusMessage);
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].data, (Bytes { 0x20 | 0x10 | 0x08, 0x01 }));
}

TEST_F(QmtProtocolTest, ARunStopFromTheBusFlipsTheRecordButton)
{
    dynamic->ButtonRecord = 0;
    // No master has been detected here, so the command works without a role. It carries no wanted
    // state and only flips the button, so a frame lost or received twice leaves the two ends
    // apart.
    receive(QmtProtocol::runStopMessage, {});
    EXPECT_EQ(dynamic->ButtonRecord, 1);
    receive(QmtProtocol::runStopMessage, {});
    EXPECT_EQ(dynamic->ButtonRecord, 0);
    EXPECT_THAT(publishedIds(), ElementsAre(gen::VarButtonRecordChanged, gen::VarButtonRecordChanged));
    EXPECT_THAT(newLog(), testing::HasSubstr("MSGID_TO_CAM_Run"));
}

// ---- What the master reports ---------------------------------------------------------------

TEST_F(QmtProtocolTest, MotorStatusFillsTheMotorRecordsAndAsksForLimitsOnEachReturn)
{
    // Zoom and focus present, iris absent: 0x80 is set in bytes 1 and 3 but not in byte 5. Sent
    // before and after the master is detected, the same bytes show that motor status, unlike
    // camera status, is ignored without a master.
    const Bytes present { 0x01, 0x80 | 0x20, 0x00, 0x80, 0x00, 0x00 };
    receive(QmtProtocol::motorStatusMessage, present);
    EXPECT_EQ(motors->ZoomMotor.State, gen::MotorStatus(0)) << "no master yet: nothing changes";
    EXPECT_TRUE(link.driven.empty());

    becomeSlave();
    receive(QmtProtocol::motorStatusMessage, present);
    EXPECT_EQ(motors->ZoomMotor.State, gen::MotorStatus::Present);
    EXPECT_EQ(motors->ZoomMotor.ConnectState, gen::MotorConnection::ConnectedToCable);
    EXPECT_TRUE(motors->ZoomMotor.CalRequest);
    EXPECT_TRUE(motors->ZoomMotor.SoftBndActive);
    EXPECT_EQ(motors->FocusMotor.State, gen::MotorStatus::Present);
    EXPECT_EQ(motors->IrisMotor.State, gen::MotorStatus::Absent);
    EXPECT_EQ(link.limitRequests, 2) << "one request for the first report of each present motor";
    // The same report again raises nothing: limits are asked for on a change to present, not for
    // each report that says so.
    receive(QmtProtocol::motorStatusMessage, present);
    EXPECT_EQ(link.limitRequests, 2);

    const Bytes irisBack { 0x00, 0x80, 0x00, 0x80, 0x00, 0x80 };
    receive(QmtProtocol::motorStatusMessage, irisBack);
    EXPECT_EQ(link.limitRequests, 3) << "a motor back after it was absent";
    EXPECT_THAT(link.driven, Contains(std::pair { SharedMemProtocolAccess::axisSlot(int(gen::Axis::Iris)), false }));

    // A calibration that ends asks again; the tracking sees the record as the report before
    // left it.
    receive(QmtProtocol::motorStatusMessage, { 0x00, 0x80 | 0x10, 0x00, 0x80, 0x00, 0x80 });
    // Bit 0x10 in the zoom pair means calibrating. Over this report and the three after it the
    // request count reads 3, 3, 4, 4: the first report without the bit still finds the calibration
    // running in the record, the second finds it ended and asks, the third finds nothing new.
    EXPECT_TRUE(motors->ZoomMotor.CalActive);
    receive(QmtProtocol::motorStatusMessage, irisBack);
    EXPECT_EQ(link.limitRequests, 3);
    receive(QmtProtocol::motorStatusMessage, irisBack);
    EXPECT_EQ(link.limitRequests, 4);
    receive(QmtProtocol::motorStatusMessage, irisBack);
    EXPECT_EQ(link.limitRequests, 4);
}

TEST_F(QmtProtocolTest, CameraStatusSetsTheCameraAvailableOrLost)
{
    camera->CamType = gen::CameraType::Selka;
    // 25 fps (25000 thousandths), shutter 180.00, state 1 in feet.
    receive(QmtProtocol::cameraStatusMessage, { 0x80 | 0x10 | 0x01, 0x00, 0x61, 0xA8, 0x46, 0x50 });
    EXPECT_EQ(camera->CamDataAvailable, gen::CamDataState::Available);
    EXPECT_EQ(camera->CamUnit, gen::LenUnit::Feet);
    EXPECT_FLOAT_EQ(camera->CamSpeedAct, 25.0f);
    // State, speed and shutter are all zero now. The status itself arrived and is long enough, so
    // it is its content that reports the camera as lost, and the camera type falls back with it.
    receive(QmtProtocol::cameraStatusMessage, { 0x80, 0x00, 0x00, 0x00, 0x00, 0x00 });
    EXPECT_EQ(camera->CamDataAvailable, gen::CamDataState::NotAvailable);
    EXPECT_EQ(camera->CamType, gen::CameraType::Init) << "the camera is lost";
}

// One iris value as sent and as stored. The stored side is a plain int because it has to hold both
// negative codes and 65535.
struct IrisCase {
    const char* name;
    uint16_t raw;
    bool calibrating;
    int stored;
};

class LensValuesTest : public QmtProtocolTest, public testing::WithParamInterface<IrisCase> {};

TEST_P(LensValuesTest, IrisCodesUnlessTheIrisCalibrates)
{
    const IrisCase& c = GetParam();
    // The flag is put straight into the shared record, so no motor status and no master are
    // needed. While it is set, the raw value is stored unsigned: 0xFFFF stays 65535 instead of
    // becoming -1.
    motors->IrisMotor.CalActive = c.calibrating;
    Bytes message(8, 0);
    // The distance travels as the bits of a float, high byte first. 2.0f is 0x40000000, so filling
    // the two upper bytes is enough; a value with lower bits set would need bytes 2 and 3 as well.
    const uint32_t distance = std::bit_cast<uint32_t>(2.0f);
    message[0] = uint8_t(distance >> 24);
    message[1] = uint8_t(distance >> 16);
    // The top codes read as signed 16-bit numbers: 0xFFFF is -1, 0xFFFE is -2 and 0xFFFD is -3. An
    // ordinary stop such as 2800 is stored unchanged.
    message[4] = uint8_t(c.raw >> 8);
    message[5] = uint8_t(c.raw);
    message[7] = 50; // 5.0 mm
    receive(QmtProtocol::lensValuesMessage, message);
    EXPECT_EQ(dynamic->LensActIris, c.stored);
    EXPECT_FLOAT_EQ(camera->CamFocalLength, 5.0f);

    // A marker that no row produces, so a seven-byte message that was wrongly used would show up
    // as a change.
    dynamic->LensActIris = 12345;
    message.pop_back();
    receive(QmtProtocol::lensValuesMessage, message);
    EXPECT_EQ(dynamic->LensActIris, 12345) << "only an 8-byte message is used";
}

INSTANTIATE_TEST_SUITE_P(Cases, LensValuesTest,
                         testing::Values(IrisCase { "Stop", 2800, false, 2800 },
                                         IrisCase { "Unknown", 0xFFFF, false, -1 },
                                         IrisCase { "Closed", 0xFFFE, false, -2 },
                                         IrisCase { "Third", 0xFFFD, false, -3 },
                                         IrisCase { "Calibrating", 0xFFFF, true, 65535 }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(QmtProtocolTest, FootagePositionsTorqueAndRemoteControlFromTheMaster)
{
    // Byte 0 is the unit and bytes 1 to 4 the footage, high byte first: 00 00 01 00 is 256. The
    // supply follows in bytes 5 and 6, so a message one byte shorter has no whole supply value but
    // still a valid footage.
    receive(QmtProtocol::footageMessage, { 0x02, 0x00, 0x00, 0x01, 0x00, 0x12, 0x34 });
    EXPECT_EQ(camera->CamFootageUnit, gen::FootageUnit(2));
    EXPECT_EQ(camera->CamFootage, 256);
    receive(QmtProtocol::footageMessage, { 0x01, 0x00, 0x00, 0x00, 0x07, 0xFF });
    EXPECT_EQ(camera->CamFootage, 7) << "six bytes carry the footage without the supply";

    // Three 16-bit positions in the order zoom, focus, iris, each divided by 65535. That makes
    // 0xFFFF exactly 1.0, and 0x8000 slightly more than one half.
    receive(QmtProtocol::positionsMessage, { 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x00 });
    EXPECT_FLOAT_EQ(dynamic->ZoomActPosNorm, 1.0f);
    EXPECT_FLOAT_EQ(dynamic->FocusActPosNorm, 0.0f);
    EXPECT_FLOAT_EQ(dynamic->IrisActPosNorm, 32768.0f / 65535.0f);
    receive(QmtProtocol::positionsMessage, { 0x00, 0x00, 0x00, 0x00, 0x00 });
    EXPECT_FLOAT_EQ(dynamic->ZoomActPosNorm, 1.0f) << "five bytes are too short";
    receive(QmtProtocol::remoteControlMessage, { 0x10 });
    EXPECT_TRUE(link.remote);
    receive(QmtProtocol::remoteControlMessage, { 0x00 });
    EXPECT_FALSE(link.remote);
}

// The master's unit byte carries six bits; the enumeration names 0..4. Any other is no unit a
// reader could name (the web service met values it had no text for) and its count means
// nothing: both stay as they were, and a master repeating it is one log line.
TEST_F(QmtProtocolTest, FootageOfAUnitNobodyNamesIsPassedOverAndLoggedOnce)
{
    // Starts from a named unit, so the first unknown one later in the loop is a change from known
    // to unknown and has to be logged.
    receive(QmtProtocol::footageMessage, { 0x03, 0x00, 0x00, 0x00, 0x09, 0xFF });
    newLog();
    for (unsigned unit = 0; unit < 0x40; ++unit) {
        SCOPED_TRACE(unit);
        const bool named = unit < 5;
        // The two top bits are set on purpose: they are not part of the unit and must not reach
        // it. The low bits of the count repeat the unit, so a count taken over by mistake can be
        // traced to its frame.
        receive(QmtProtocol::footageMessage, { uint8_t(0xC0 | unit), 0x00, 0x00, 0x01, uint8_t(unit), 0xFF });
        // Units 0 to 4 are taken, so 4 and its count 0x104 are the last values stored. The 59
        // units after it must leave both alone.
        EXPECT_EQ(camera->CamFootageUnit, gen::FootageUnit(named ? unit : 4));
        EXPECT_EQ(camera->CamFootage, named ? int32_t(0x100 | unit) : 0x104);
    }
    const std::string log = newLog();
    EXPECT_THAT(log, testing::HasSubstr("Footage unit 5 unknown: footage passed over"));
    // Unit 5 is the first unknown one and is logged. Those after it are just as unknown but add no
    // line, though each has a different number.
    EXPECT_EQ(log.find("Footage unit 6 unknown"), std::string::npos) << log;
}

// A master streams the camera's values; one it leaves out, while it keeps announcing itself and
// sending the rest, is unknown after the master's own time-out, and only that one.
struct StreamedCase {
    // One row of the streamed-value tests. The entries of unknown must be spelled like the keys of
    // known(), since the two are matched by text.
    const char* name;
    // The master's frames of one period, by message number: a row leaves one out or cuts it.
    std::vector<std::pair<unsigned, Bytes>> frames;
    // The values that go unknown.
    std::vector<const char*> unknown;
};

void PrintTo(const StreamedCase& c, std::ostream* out)
{
    *out << c.name;
}

// 25 fps, shutter 180.00, recording; footage 256 frames and 12.0 V; focus 2 m, iris 2800 and
// 5.0 mm; white balance 5600 K, exposure index 800, tint -3.
static std::vector<std::pair<unsigned, Bytes>> masterFrames()
{
    Bytes lens(8, 0);
    const uint32_t distance = std::bit_cast<uint32_t>(2.0f);
    lens[0] = uint8_t(distance >> 24);
    lens[1] = uint8_t(distance >> 16);
    lens[4] = 2800 >> 8;
    lens[5] = 2800 & 0xFF;
    lens[7] = 50;
    // The numbers are sent high byte first: 0x15E0 is 5600, 0x0320 is 800, and 0xFD as a signed
    // byte is -3. The supply is in tenths, so 120 is 12.0 V. Changing a value here means changing
    // its comparison in known() too.
    return { { QmtProtocol::cameraStatusMessage, { 0x80 | 0x01, 0x00, 0x61, 0xA8, 0x46, 0x50 } },
             { QmtProtocol::footageMessage, { 0x03, 0x00, 0x00, 0x01, 0x00, 0x00, 120 } },
             { QmtProtocol::lensValuesMessage, lens },
             { QmtProtocol::exposureMessage, { 0x15, 0xE0, 0x00, 0x00, 0x03, 0x20, 0xFD } } };
}

class StreamedValuesTest : public QmtProtocolTest, public testing::WithParamInterface<StreamedCase> {
protected:
    // The announce goes first in each period and does not depend on the row, so the master stays
    // detected even where its camera status is left out. Otherwise the loss of the whole link
    // would hide the loss of one value.
    void period(const std::vector<std::pair<unsigned, Bytes>>& frames)
    {
        receive(QmtProtocol::announceMessage, { 0 });
        for (const auto& [n, data] : frames)
            receive(n, data);
    }
    // Whether each value holds what masterFrames() gave (true) or its unknown form (false).
    std::map<std::string, bool> known() const
    {
        // The comparisons are exact on purpose. A value counts as held only if it is the very one
        // masterFrames() sent, so a default or a half-updated value reads as unknown.
        return { { "state", camera->CamState == gen::CameraState::Run },
                 { "speed", camera->CamSpeedAct == 25.0f },
                 { "shutter", camera->CamShutterAct == 180.0f },
                 { "footage", camera->CamFootage == 256 },
                 { "supply", camera->CamSupply[0].CamSupplyValue == 12.0f },
                 { "focal length", camera->CamFocalLength == 5.0f },
                 { "T-stop", camera->CamTStopString[0] != '\0' },
                 { "whole stops", camera->CamTStopFull[0] != '\0' },
                 { "iris", dynamic->LensActIris == 2800 },
                 { "white balance", camera->CamWhiteBalanceAct == 5600 },
                 { "tint", camera->CamWhiteBalanceTintAct == -3.0f },
                 { "exposure index", std::string(camera->CamExposureIndexAct) == "800" } };
    }
};

TEST_P(StreamedValuesTest, AValueTheMasterLeavesOutGoesUnknownOnItsOwn)
{
    const StreamedCase& c = GetParam();
    camera->CamType = gen::CameraType::Selka;
    becomeSlave();
    period(masterFrames());
    for (const auto& [name, held] : known())
        ASSERT_TRUE(held) << name;

    // Each period of 100 ms: the master announces itself and sends the row's frames.
    const auto stopped = clock;
    // Six ticks are 96 ms. The last pass starts more than 100 ms before the time-out and adds 96,
    // so the loop ends at least 4 ms short of it and everything must still be held.
    while (clock - stopped < QmtProtocol::streamedValueTimeout - 100ms) {
        ticks(6);
        period(c.frames);
    }
    for (const auto& [name, held] : known())
        EXPECT_TRUE(held) << name << " is kept within the time-out";
    // Runs on until more than 100 ms past the time-out, so both the frame spacing and the tick
    // that notices the silence are covered.
    while (clock - stopped <= QmtProtocol::streamedValueTimeout + 100ms) {
        ticks(6);
        period(c.frames);
    }
    ASSERT_TRUE(protocol->isMasterDetected());
    for (const auto& [name, held] : known()) {
        // The name is a std::string, so the comparison with the row's entry is by text and not by
        // pointer.
        const bool silent = std::find_if(c.unknown.begin(), c.unknown.end(),
                                         [&](const char* u) { return name == u; }) != c.unknown.end();
        EXPECT_EQ(held, !silent) << name;
    }
    EXPECT_EQ(camera->CamDataAvailable, gen::CamDataState::Available) << "the camera stays";

    // The master streams it again: the value is back and watched again.
    period(masterFrames());
    for (const auto& [name, held] : known())
        EXPECT_TRUE(held) << name << " back";
}

// The master leaves the row's frames out past the time-out, then streams them for a second,
// over and over for two minutes of the protocol's clock: each value goes unknown and comes
// back every time, in a few lines a minute.
TEST_P(StreamedValuesTest, AValueThatComesAndGoesIsAFewLinesAMinute)
{
    const StreamedCase& c = GetParam();
    camera->CamType = gen::CameraType::Selka;
    becomeSlave();
    period(masterFrames());
    testsupport::LogMark log;
    const auto started = clock;
    int outages = 0;
    while (clock - started < 2min) {
        const auto stopped = clock;
        while (clock - stopped <= QmtProtocol::streamedValueTimeout + 100ms) {
            ticks(6);
            period(c.frames);
        }
        const auto held = known();
        // Counts a round only if all the row's values were unknown at once. For the row that loses
        // nothing the list is empty and all_of gives true, so its rounds count as well and the
        // check for more than ten holds there too. A name missing from known() makes at() throw.
        outages += std::all_of(c.unknown.begin(), c.unknown.end(), [&](const char* u) { return !held.at(u); });
        for (const auto back = clock; clock - back < 1s;) {
            ticks(6);
            period(masterFrames());
        }
        for (const auto& [name, value] : known())
            ASSERT_TRUE(value) << name << " back";
    }
    EXPECT_GT(outages, 10);
    // Both the silences and the returns.
    EXPECT_LE(log.count("streamed by the master"), 12) << log.text();
}

// The master's frames without one of them, or with one in a shorter valid form.
static std::vector<std::pair<unsigned, Bytes>> without(unsigned n, std::optional<size_t> cutTo = std::nullopt)
{
    std::vector<std::pair<unsigned, Bytes>> frames;
    // Bound by value, so cutting the data alters a copy.
    for (auto [number, data] : masterFrames()) {
        if (number == n && !cutTo)
            continue;
        if (number == n)
            data.resize(*cutTo);
        frames.emplace_back(number, data);
    }
    return frames;
}

// The short rows show which lengths are valid. A footage cut to six bytes still refreshes the
// footage and loses only the supply, whereas lens values cut to seven bytes lose everything they
// carry. An exposure cut to six bytes loses only the tint.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamedValuesTest,
    testing::Values(
        StreamedCase { "Nothing", without(0), {} },
        StreamedCase { "NoCameraStatus", without(QmtProtocol::cameraStatusMessage), { "state", "speed", "shutter" } },
        // A status too short to use keeps the master, not its values.
        StreamedCase { "ShortCameraStatus", without(QmtProtocol::cameraStatusMessage, 1),
                       { "state", "speed", "shutter" } },
        StreamedCase { "NoFootage", without(QmtProtocol::footageMessage), { "footage", "supply" } },
        StreamedCase { "FootageWithoutSupply", without(QmtProtocol::footageMessage, 6), { "supply" } },
        StreamedCase { "NoLensValues", without(QmtProtocol::lensValuesMessage),
                       { "focal length", "T-stop", "whole stops", "iris" } },
        StreamedCase { "ShortLensValues", without(QmtProtocol::lensValuesMessage, 7),
                       { "focal length", "T-stop", "whole stops", "iris" } },
        StreamedCase { "NoExposure", without(QmtProtocol::exposureMessage),
                       { "white balance", "tint", "exposure index" } },
        StreamedCase { "ExposureWithoutTint", without(QmtProtocol::exposureMessage, 6), { "tint" } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QmtProtocolTest, AMasterThatGoesLeavesItsValuesToTheLinkLoss)
{
    // The link check drops the whole camera when the master falls silent; its values are not
    // forgotten one by one before or after that.
    camera->CamType = gen::CameraType::Selka;
    becomeSlave();
    // Received once and not repeated, so from here on this value is older than the master's latest
    // sign of life.
    receive(QmtProtocol::footageMessage, { 0x03, 0x00, 0x00, 0x01, 0x00, 0x00, 120 });
    // Its last announces come after its last footage, then it falls silent.
    for (int i = 0; i < 10; ++i) {
        // Ten rounds of 96 ms put the last announce 960 ms after the footage. The footage has then
        // been silent longer than the master at the moment the master is dropped, which is when it
        // could wrongly be forgotten on its own.
        ticks(6);
        receive(QmtProtocol::announceMessage, { 0 });
    }
    // 2300 ms over 16 ms is 143 whole ticks. Two more make 2320 ms, which is past the time-out;
    // the division alone would stop at 2288 ms with the master still detected.
    ticks(int(QmtProtocol::masterTimeout / 16ms) + 2);
    ASSERT_FALSE(protocol->isMasterDetected());
    EXPECT_EQ(camera->CamFootage, 256);
    // Another 3.2 s without a master, to show that the value is not forgotten late either.
    ticks(200);
    EXPECT_EQ(camera->CamFootage, 256);
}

// ---- The unit as master --------------------------------------------------------------------

TEST_F(QmtProtocolTest, MasterStatusGoesOutOnEveryEleventhTickUnlessTheModemIsTelx)
{
    camera->CamState = gen::CameraState(1);
    camera->CamUnit = gen::LenUnit::Meter;
    camera->CamFocusDistanceMeter = 2.0f;
    camera->CamFocalLength = 35.0f;
    camera->CamLensType = gen::LensType(3);
    dynamic->LensActIris = 2800;
    slaveSpeaks(QmtProtocol::slavePresentMessage, {});
    // At one status per eleven ticks, 22 ticks give exactly two. They take 352 ms, and the slave
    // does not speak again in that time, so they have to fit within its time-out.
    ticks(22);
    const std::vector<Sent> status = take(QmtProtocol::cameraStatusMessage);
    ASSERT_EQ(status.size(), 2u);
    // State 1 gives the low bit of 0x81, and with the unit in metres bit 0x10 stays clear. Speed
    // and shutter were not set and go out as zeros.
    EXPECT_EQ(status[0].data, (Bytes { 0x81, 0, 0, 0, 0, 0 }));
    const std::vector<Sent> lensValues = take(QmtProtocol::lensValuesMessage);
    ASSERT_EQ(lensValues.size(), 2u);
    // The same layout the unit reads as a slave: 0x40000000 is 2.0f, 0x0AF0 is 2800, and 0x015E is
    // 350 tenths, or 35.0 mm.
    EXPECT_EQ(lensValues[0].data, (Bytes { 0x40, 0x00, 0x00, 0x00, 0x0A, 0xF0, 0x01, 0x5E }));
    const std::vector<Sent> status2 = take(QmtProtocol::cameraStatus2Message);
    ASSERT_EQ(status2.size(), 2u);
    EXPECT_EQ(status2[0].data[1], 3);
    EXPECT_EQ(status2[0].data[2], 7);

    sent.clear();
    statics->ModemType = gen::ModemType::Telx;
    ticks(22);
    EXPECT_TRUE(take(QmtProtocol::cameraStatusMessage).empty());
    EXPECT_TRUE(take(QmtProtocol::cameraStatus2Message).empty());
    EXPECT_TRUE(take(QmtProtocol::lensValuesMessage).empty());
}

TEST_F(QmtProtocolTest, ASlaveSteeringTheZoomGetsLimitsThenPositionsUntilItFallsSilent)
{
    slaveSpeaks(QmtProtocol::zoomDemandMessage, { 0x01, 0xD8, 0xF0 });
    EXPECT_FALSE(protocol->isExternalZoomSteeringActive()) << "bit 0: present, not steering";

    // Three seconds of silence pass both the master's time-out, which starts the announcing, and
    // the slave's, which makes the next steering frame a first one again.
    clock += 3s;
    ticks(1);
    ASSERT_TRUE(protocol->isAnnouncing());
    motors->ZoomMotor.State = gen::MotorStatus::Present;
    motors->ZoomMotor.BndLower = 100;
    motors->ZoomMotor.BndUpper = 60000;

    std::vector<uint8_t> limitFlags;
    // Silent longer than its time-out, the slave is heard again from its second frame on.
    slaveSpeaks(QmtProtocol::zoomDemandMessage, { 0x00, 0xD8, 0xF0 });
    for (int i = 0; i < 9; ++i) {
        receive(QmtProtocol::zoomDemandMessage, { 0x00, 0xD8, 0xF0 });
        // Cleared on each pass, so the checks after the loop see only the frames of the ninth
        // tick.
        sent.clear();
        ticks(1);
        const std::vector<Sent> status = take(QmtProtocol::motorStatusMessage);
        ASSERT_EQ(status.size(), 1u);
        limitFlags.push_back(status[0].data[0]);
        if (i == 0) {
            EXPECT_EQ(take(QmtProtocol::zoomLimitsMessage).size(), 1u);
        }
    }
    EXPECT_TRUE(dynamic->ExternalZoomSteering);
    // The payload of the sending side read backwards: 0xD8F0 is -10000, which negated and divided
    // by 40000 is 0.25.
    EXPECT_FLOAT_EQ(dynamic->ExternalZoomValue, 0.25f);
    // The first tick announces no limits in the status yet, though the limits frame already goes
    // out. Six ticks with 0x0A follow, and then the flags clear as steering becomes active.
    EXPECT_THAT(limitFlags, ElementsAre(0, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0, 0));
    EXPECT_EQ(protocol->steeringState(), QmtProtocol::ExternalZoomSteeringState::Active);
    EXPECT_TRUE(take(QmtProtocol::zoomLimitsMessage).empty()) << "limits stop once active";
    EXPECT_EQ(take(QmtProtocol::positionsMessage).size(), 1u);

    // Just over half a second without a zoom demand ends the steering. The state falls back to
    // Config, so a slave that returns is given the limits again before the positions.
    clock += 501ms;
    protocol->tick(true);
    EXPECT_FALSE(protocol->isExternalZoomSteeringActive());
    EXPECT_FALSE(dynamic->ExternalZoomSteering);
    EXPECT_EQ(protocol->steeringState(), QmtProtocol::ExternalZoomSteeringState::Config);
}

TEST_F(QmtProtocolTest, FocusDistanceCodesTheUnitInTheTopNibble)
{
    struct Case {
        int feet;
        bool metric;
        float metres;
        float inches;
        Bytes bytes;
    };
    const Case cases[] = {
        { 0, true, 2.5f, 0.0f, { 0x40, 0x00, 0x61, 0xA8 } },
        { 6, false, 0.0f, 3.5f, { 0x50, 0x01, 0x26, 0xEC } },
        { 0, true, -1.0f, 0.0f, { 0x40, 0x00, 0x00, 0x00 } },
    };
    for (const Case& c : cases) {
        sent.clear();
        protocol->sendFocusDistance(c.feet, c.metric, c.metres, c.inches);
        EXPECT_THAT(sent, ElementsAre(Sent { QmtProtocol::focusDistanceMessage, c.bytes, false }));
    }
}

TEST_F(QmtProtocolTest, TheAuxMotorOfTheCameraLinkFollowsItsAxisWhilePresent)
{
    becomeSlave();
    // The link reporting its AUX motor as connected is not enough: the motor record in the shared
    // block has to say Present too, as the first tick shows.
    link.aux = true;
    positions[size_t(gen::Axis::AUX)] = 0.75f;
    ticks(1);
    EXPECT_TRUE(link.auxDemands.empty()) << "not while the AUX motor is absent";
    motors->AUXMotor.State = gen::MotorStatus::Present;
    ticks(1);
    ASSERT_EQ(link.auxDemands.size(), 1u);
    EXPECT_FLOAT_EQ(link.auxDemands[0].first, 0.75f);

    // For AUX the skip is passed to the camera link within the call, with no tick in between.
    protocol->skipCalibration(gen::Axis::AUX);
    EXPECT_EQ(link.auxSkips, 1);
}

} // namespace
