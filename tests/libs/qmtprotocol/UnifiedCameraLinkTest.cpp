// The lens-control protocol with its real camera link: a unified camera protocol behind the
// adapter, on real blocks and the real broker. Both protocols' frames are captured apart; the
// peers' frames are built here from the message layouts, not from either protocol's code.
// Time is an injected clock, moved by the tests.

#include "AccessWorld.h"
#include "QmtProtocol.h"
#include "UnifiedCameraLink.h"
#include "UnifiedProtocol.h"

#include "gen/EventIds.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

using testing::Contains;
using testing::Each;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Not;
using namespace std::chrono_literals;

namespace {

using Bytes = std::vector<uint8_t>;

// Which protocol sent a frame.
enum class From { LensControl, Camera };

struct Sent {
    From from;
    unsigned number;
    Bytes data;
};

// Messages of the camera link, as numbered on the bus.
constexpr unsigned cameraInformation = 0x001;
constexpr unsigned premarkedAnswer = 0x403;
constexpr unsigned cameraStatus2 = 0x41F;
constexpr unsigned controllerStatus = 0x420;
constexpr unsigned focusIrisLimits = 0x424;
constexpr unsigned zoomLimits = 0x425;
constexpr unsigned focusIrisSoftLimits = 0x426;
constexpr unsigned requestFlags = 0x301;
constexpr unsigned command = 0x302;
constexpr unsigned premarked = 0x303;
constexpr unsigned axisDemand = 0x390;
constexpr unsigned partItem = 0x3A1;

// Radio parts of the motor axes on the camera link.
constexpr uint8_t zoomPart = 0;
constexpr uint8_t focusPart = 1;
constexpr uint8_t auxPart = 4;
constexpr uint8_t filterPart = 6;

// Camera information: byte 3 holds the white-balance family in bits 4..5, byte 7 the motors
// the camera side provides (bit 0 AUX, bit 1 filter).
Bytes information(uint8_t byte3, uint8_t motors)
{
    return { 0x5A, 3, 0, byte3, 1, 0, 0, motors };
}

// Motor-controller status with SDI peaking (byte 3, bit 2) on or off.
Bytes controllerStatusWithPeaking(bool peaking)
{
    return { 0, 0, 0, uint8_t(peaking ? 0x04 : 0), 0, 0, 0, 0 };
}

// Axis status of message 529: zoom, focus, iris two bytes each; bit 7 of the second byte is
// the motor's presence.
Bytes motorStatus(bool zoomPresent, bool focusPresent = false)
{
    return { 0, uint8_t(zoomPresent ? 0x80 : 0), 0, uint8_t(focusPresent ? 0x80 : 0), 0, 0 };
}

class LensControlOverCameraLink : public accesstest::AccessWorld {
protected:
    void SetUp() override
    {
        AccessWorld::SetUp();
        if (HasFatalFailure())
            return;
        persistent->KnobAssignment = gen::Axis::Focus;
        persistent->SliderAssignment = gen::Axis::Zoom;
        persistent->ForcePadAssignment = gen::Axis::Off;
        unified = std::make_unique<UnifiedProtocol>(
            blocks(), "CAN",
            [this](unsigned number, const unsigned char* data, unsigned char length, bool) {
                sent.push_back({ From::Camera, number, Bytes(data, data + length) });
            },
            [this](std::vector<unsigned char>& item, bool) { containers.push_back(item); }, tablesDone, tableMask,
            [](int axis) { return axis; }, [](int) { return 3; }, [this] { return clock; });
        link = std::make_unique<UnifiedCameraLink>(*unified);
        qmt = std::make_unique<QmtProtocol>(
            blocks(),
            [this](unsigned number, const unsigned char* data, unsigned char length, bool) {
                sent.push_back({ From::LensControl, number, Bytes(data, data + length) });
            },
            [this](gen::Axis axis, float& position, float& speed) {
                position = positions[size_t(axis)];
                speed = speeds[size_t(axis)];
            },
            [](gen::Axis) { return 3; }, link.get(), &tableMask, [this] { return clock; });
        // As the CAN manager keeps the connection state from the lens-control link.
        qmt->linkStateHook = [this] {
            dynamic->CanConnectState = qmt->isMasterDetected() ? gen::CanConnectState::QmtSlave
                : qmt->isSlavePresent()                        ? gen::CanConnectState::QmtMaster
                                                               : gen::CanConnectState::Unknown;
        };
    }

    void TearDown() override
    {
        qmt.reset();
        link.reset();
        unified.reset();
        AccessWorld::TearDown();
    }

    void fromCamera(unsigned number, const Bytes& data)
    {
        unified->receive(number << 5, data.data(), unsigned(data.size()), 2, 0);
    }
    void fromLensControl(unsigned number, const Bytes& data)
    {
        qmt->receive(number << 5, data.data(), unsigned(data.size()), false);
    }
    // A master announces itself in its period: two announces make one present.
    void masterAnnounces()
    {
        fromLensControl(QmtProtocol::announceMessage, { 0 });
        fromLensControl(QmtProtocol::announceMessage, { 0 });
    }
    void ticks(int count, bool healthy = true)
    {
        for (int i = 0; i < count; ++i) {
            clock += 16ms;
            qmt->tick(healthy);
        }
    }
    // Ticks under a master that announces itself before each one.
    void masterTicks(int count)
    {
        for (int i = 0; i < count; ++i) {
            masterAnnounces();
            ticks(1);
        }
    }

    // The frames of one protocol and number since the last call, in order.
    std::vector<Bytes> take(From from, unsigned number)
    {
        std::vector<Bytes> frames;
        std::vector<Sent> rest;
        for (Sent& s : sent) {
            if (s.from == from && s.number == number)
                frames.push_back(s.data);
            else
                rest.push_back(s);
        }
        sent = rest;
        return frames;
    }
    std::vector<Bytes> takeCamera(unsigned number) { return take(From::Camera, number); }
    std::vector<unsigned> cameraNumbers() const
    {
        std::vector<unsigned> numbers;
        for (const Sent& s : sent)
            if (s.from == From::Camera)
                numbers.push_back(s.number);
        return numbers;
    }

    std::chrono::steady_clock::time_point clock { std::chrono::steady_clock::time_point {} + 1000s };
    bool tablesDone { false };
    int tableMask { 0 };
    float positions[9] {};
    float speeds[9] {};
    std::vector<Sent> sent;
    std::vector<Bytes> containers;
    std::unique_ptr<UnifiedProtocol> unified;
    std::unique_ptr<UnifiedCameraLink> link;
    std::unique_ptr<QmtProtocol> qmt;
};

// ---- The sending half, driven by the lens-control tick ------------------------------------

TEST_F(LensControlOverCameraLink, TheCameraLinkSendsOnlyWhileTheLensControlLinkExists)
{
    unified->requestFullUpdate();
    unified->setSdiToggle(0, true);
    // 2.5 s of silence: the unit announces itself as master, but no link exists yet.
    ticks(160);
    EXPECT_THAT(take(From::LensControl, QmtProtocol::announceMessage), Not(IsEmpty()));
    EXPECT_THAT(cameraNumbers(), IsEmpty());

    struct Case {
        const char* name;
        unsigned heard;
    };
    for (const Case& c : { Case { "a master heard", QmtProtocol::announceMessage },
                           Case { "a slave heard", QmtProtocol::slavePresentMessage } }) {
        SCOPED_TRACE(c.name);
        fromLensControl(c.heard, { 0 });
        fromLensControl(c.heard, { 0 });
        ticks(1);
        // The full update's request flags, low byte first, and the wanted peaking as command 1.
        EXPECT_THAT(takeCamera(requestFlags), ElementsAre(Bytes { 0xDE, 0xFF, 0x20 }));
        EXPECT_THAT(takeCamera(command), ElementsAre(Bytes { 1, 1 }));

        // A bus gone bad ends the link, and the camera link's steps with it.
        ticks(1, false);
        sent.clear();
        ticks(5);
        EXPECT_THAT(cameraNumbers(), IsEmpty());
    }
}

TEST_F(LensControlOverCameraLink, ASettingChangedOnTheUnitRepeatsUntilTheCameraReportsItOrItsRepeatsRunOut)
{
    struct Case {
        const char* name;
        int reportedAfter; // ticks; 0 for never
        size_t commands;
    };
    const Case cases[] = {
        { "reported after five sends", 5, 5 },
        { "never reported", 0, UnifiedProtocol::commandRepeats },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fromCamera(controllerStatus, controllerStatusWithPeaking(false));
        masterTicks(2);
        ASSERT_EQ(camera->CamSDIPeaking, 0);
        sent.clear();

        unified->setSdiToggle(0, true);
        for (int i = 1; i <= UnifiedProtocol::commandRepeats + 5; ++i) {
            masterTicks(1);
            if (i == c.reportedAfter)
                fromCamera(controllerStatus, controllerStatusWithPeaking(true));
        }
        const std::vector<Bytes> commands = takeCamera(command);
        EXPECT_EQ(commands.size(), c.commands);
        EXPECT_THAT(commands, Each(Bytes { 1, 1 }));
        // Between commands the unit follows what the camera reports.
        EXPECT_EQ(camera->CamSDIPeaking, c.reportedAfter != 0 ? 1 : 0);
    }
}

// Another program asks for the high-speed mode: its field is stored before its record comes.
// A turn in between, with nothing to send, takes what the camera reports into the fields, but
// not over that request: once its record comes, the mode goes out.
TEST_F(LensControlOverCameraLink, AHighSpeedModeAskedForGoesOutThoughATurnComesBeforeItsRecord)
{
    fromCamera(controllerStatus, controllerStatusWithPeaking(false));
    masterTicks(2);
    sent.clear();

    camera->CamHighSpeedModeSet = 1;
    masterTicks(1);
    EXPECT_EQ(camera->CamHighSpeedModeSet, 1);
    unified->highSpeedModeAsked();
    masterTicks(3);
    EXPECT_THAT(takeCamera(command), Contains(Bytes { 10, 1 }));
    // The camera takes it: the field follows the camera again.
    fromCamera(controllerStatus, Bytes { 0, 0, 0x20, 0, 0, 0, 0, 0 });
    masterTicks(3);
    EXPECT_EQ(camera->CamHighSpeedModeAct, 1);
    EXPECT_EQ(camera->CamHighSpeedModeSet, 1);
}

TEST_F(LensControlOverCameraLink, TheClipTimerRunsOnlyUnderAMaster)
{
    camera->CamType = gen::CameraType::Selka;
    camera->CamClipListSet = 1;
    camera->CamClipListClipSet = 5;
    camera->CamClipListClipAct = 2;
    fromCamera(controllerStatus, controllerStatusWithPeaking(false));
    // The clip item: header 0x373 << 5 | 3, then the list and the clip (u16).
    const Bytes clipItem { 0x6E, 0x63, 1, 0, 5 };
    const auto clipItemsSent = [&] { return std::count(containers.begin(), containers.end(), clipItem); };

    // As master of a slave that spoke, the clip timer is not this unit's to run.
    fromLensControl(QmtProtocol::slavePresentMessage, {});
    fromLensControl(QmtProtocol::slavePresentMessage, {});
    unified->requestClipSend();
    ticks(20);
    EXPECT_EQ(clipItemsSent(), 0);

    ticks(1, false);
    masterAnnounces();
    // The 200 ms have long passed: the first tick takes the clip, a later send carries it.
    masterTicks(3);
    EXPECT_EQ(clipItemsSent(), 1);
}

// ---- Motors reported by the master ---------------------------------------------------------

TEST_F(LensControlOverCameraLink, AMotorThatReturnsAsksTheCameraSideForItsLimitsAgain)
{
    masterAnnounces();
    masterTicks(1);
    EXPECT_THAT(takeCamera(requestFlags), IsEmpty()) << "nothing asked yet";

    // The first report of a present zoom motor: limits of axes 1 and 2, of axis 3, soft
    // limits and ranges (bits 3, 4, 5), repeated for the resend steps.
    fromLensControl(QmtProtocol::motorStatusMessage, motorStatus(true));
    EXPECT_NE(unified->radioParts().partState(zoomPart) & 0x20, 0u) << "the zoom part is driven";
    EXPECT_EQ(unified->radioParts().partState(focusPart) & 0x20, 0u);
    masterTicks(UnifiedProtocol::resendSteps + 10);
    const std::vector<Bytes> flags = takeCamera(requestFlags);
    EXPECT_EQ(flags.size(), size_t(UnifiedProtocol::resendSteps));
    EXPECT_THAT(flags, Each(Bytes { 0x38, 0, 0 }));

    // Gone and back while the camera has not answered: the request stands, nothing re-arms.
    fromLensControl(QmtProtocol::motorStatusMessage, motorStatus(false));
    EXPECT_EQ(unified->radioParts().partState(zoomPart) & 0x20, 0u);
    fromLensControl(QmtProtocol::motorStatusMessage, motorStatus(true));
    masterTicks(3);
    EXPECT_THAT(takeCamera(requestFlags), IsEmpty());

    // The camera answers the three; a motor that comes back then asks again.
    fromCamera(focusIrisLimits, Bytes(8, 0));
    fromCamera(zoomLimits, Bytes(4, 0));
    fromCamera(focusIrisSoftLimits, Bytes(8, 0));
    EXPECT_EQ(unified->requestFlags() & 0x38, 0u);
    masterTicks(UnifiedProtocol::resendSteps);
    EXPECT_THAT(takeCamera(requestFlags), Each(Bytes { 0, 0, 0 })) << "the answered word is told as well";
    fromLensControl(QmtProtocol::motorStatusMessage, motorStatus(true));
    masterTicks(3);
    EXPECT_THAT(takeCamera(requestFlags), IsEmpty()) << "still present: not lost, nothing asked";
    fromLensControl(QmtProtocol::motorStatusMessage, motorStatus(false));
    fromLensControl(QmtProtocol::motorStatusMessage, motorStatus(true));
    masterTicks(3);
    EXPECT_THAT(takeCamera(requestFlags), ElementsAre(Bytes { 0x38, 0, 0 }, Bytes { 0x38, 0, 0 }, Bytes { 0x38, 0, 0 }));
}

struct RemoteCase {
    uint8_t byte0;
    bool nativeCamera;
    uint8_t remoteControl;
    uint8_t stealthAvailable;
};

class RemoteControlTest : public LensControlOverCameraLink, public testing::WithParamInterface<RemoteCase> {};

TEST_P(RemoteControlTest, BitFourOf540ReachesSharedMemoryWithTheCameraLinksNextFrame)
{
    const RemoteCase& c = GetParam();
    camera->CamType = gen::CameraType::Selka;
    camera->CamDataAvailable = c.nativeCamera ? gen::CamDataState::Available : gen::CamDataState::NotAvailable;
    dynamic->MotorcontrollerRemoteControl = uint8_t(1 - c.remoteControl);
    dynamic->ExternalDevicesStealthModeAvailable = uint8_t(1 - c.stealthAvailable);
    fromLensControl(QmtProtocol::remoteControlMessage, { c.byte0 });
    EXPECT_EQ(dynamic->MotorcontrollerRemoteControl, 1 - c.remoteControl) << "the camera link's frames carry it";
    published();

    fromCamera(cameraStatus2, Bytes(8, 0));
    EXPECT_EQ(dynamic->MotorcontrollerRemoteControl, c.remoteControl);
    EXPECT_EQ(dynamic->ExternalDevicesStealthModeAvailable, c.stealthAvailable);
    const std::vector<uint32_t> ids = publishedIds();
    EXPECT_THAT(ids, Contains(uint32_t(gen::VarMotorcontrollerRemoteControlChanged)));
    EXPECT_THAT(ids, Contains(uint32_t(gen::VarExternalDevicesStealthModeAvailableChanged)));
}

INSTANTIATE_TEST_SUITE_P(Cases, RemoteControlTest,
                         testing::Values(RemoteCase { 0x10, true, 1, 1 }, RemoteCase { 0xEF, true, 0, 0 },
                                         RemoteCase { 0xFF, true, 1, 1 }, RemoteCase { 0x00, true, 0, 0 },
                                         // Remote control needs a native camera; the stealth mode does not.
                                         RemoteCase { 0x10, false, 0, 1 }));

// ---- Camera values from the master into the camera link ------------------------------------

TEST_F(LensControlOverCameraLink, ASpeedTheMasterReportsKeepsTheCameraLinksSettingsBusy)
{
    camera->CamSpeedList[0].CamSpeed = 24.0f;
    camera->CamSpeedList[1].CamSpeed = 25.0f;
    camera->CamSpeedListSize = 2;
    masterAnnounces();
    // 25.000 fps, a signed 24-bit number of thousandths.
    fromLensControl(QmtProtocol::cameraStatusMessage, { 0, 0x00, 0x61, 0xA8, 0, 0 });
    EXPECT_EQ(camera->CamSpeedSet, 1);
    const int busy = unified->cameraSettingBusy();
    EXPECT_EQ(busy, SharedMemProtocolAccess::indexSelected);
    // The camera link's steps count it down, one per tick.
    masterTicks(1);
    EXPECT_EQ(unified->cameraSettingBusy(), busy - 1);
    masterTicks(busy);
    EXPECT_EQ(unified->cameraSettingBusy(), 0);
}

TEST_F(LensControlOverCameraLink, TheMastersWhiteBalanceCountsOnlyWhileTheCameraNamesNoWhiteBalanceFamily)
{
    struct Case {
        uint8_t informationByte3;
        int32_t kelvin;
    };
    // 5600 K at exposure index 800; bit 7 of byte 3 is not part of the family.
    const Case cases[] = { { 0x00, 5600 }, { 0x10, 0 }, { 0x20, 0 }, { 0x30, 0 }, { 0x80, 5600 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.informationByte3));
        camera->CamWhiteBalanceAct = 0;
        camera->CamExposureIndexAct[0] = 0;
        fromCamera(cameraInformation, information(c.informationByte3, 0));
        fromLensControl(QmtProtocol::exposureMessage, { 0x15, 0xE0, 0, 0, 0x03, 0x20 });
        EXPECT_EQ(camera->CamWhiteBalanceAct, c.kelvin);
        EXPECT_STREQ(camera->CamExposureIndexAct, "800") << "the exposure index counts always";
    }
}

// ---- The AUX and filter motors the camera side provides ------------------------------------

struct LinkMotorCase {
    const char* name;
    uint8_t motors; // byte 7 of the camera information
    gen::Axis slider;
    gen::Axis forcePad;
    gen::MotorStatus auxState;
    gen::MotorConnection filterConnection;
    std::vector<Bytes> demands;
};

class LinkMotorDemandTest : public LensControlOverCameraLink, public testing::WithParamInterface<LinkMotorCase> {};

TEST_P(LinkMotorDemandTest, TheDemandOfALinkProvidedMotorGoesOutAs0x390)
{
    const LinkMotorCase& c = GetParam();
    persistent->SliderAssignment = c.slider;
    persistent->ForcePadAssignment = c.forcePad;
    motors->AUXMotor.State = c.auxState;
    motors->CinefadeMotor.ConnectState = c.filterConnection;
    positions[size_t(gen::Axis::AUX)] = 0.25f;
    speeds[size_t(gen::Axis::AUX)] = 0.25f;
    positions[size_t(gen::Axis::Filter)] = 0.75f;
    fromCamera(cameraInformation, information(0, c.motors));
    masterAnnounces();
    ticks(1);
    EXPECT_EQ(takeCamera(axisDemand), c.demands);
}

constexpr auto present = gen::MotorStatus::Present;
constexpr auto absent = gen::MotorStatus::Absent;
constexpr auto onModem = gen::MotorConnection::ConnectedToModem;
constexpr auto notConnected = gen::MotorConnection::NotConnected;

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkMotorDemandTest,
    testing::Values(
        // 0.5 + (1 - 0.25) x 65535 = 49151.75: 0xBFFF.
        LinkMotorCase { "AuxOnTheSlider", 0x01, gen::Axis::AUX, gen::Axis::Off, present, notConnected,
                        { { auxPart, 0xBF, 0xFF } } },
        // The force pad sends the speed: -(0.25 x 65535) = -16383 (0xC001), the part + 16.
        LinkMotorCase { "AuxOnTheForcePad", 0x01, gen::Axis::Zoom, gen::Axis::AUX, present, notConnected,
                        { { uint8_t(auxPart + 16), 0xC0, 0x01 } } },
        // A motor not present takes no demand: the kept one (position 0) goes out.
        LinkMotorCase { "AuxNotPresent", 0x01, gen::Axis::AUX, gen::Axis::Off, absent, notConnected,
                        { { auxPart, 0xFF, 0xFF } } },
        LinkMotorCase { "AuxNotTheCameraSides", 0x00, gen::Axis::AUX, gen::Axis::Off, present, notConnected, {} },
        LinkMotorCase { "AuxNotAssigned", 0x01, gen::Axis::Zoom, gen::Axis::Off, present, notConnected, {} },
        // 0.5 + (1 - 0.75) x 65535 = 16384.25: 0x4000; the filter needs no assignment.
        LinkMotorCase { "FilterOnTheModem", 0x02, gen::Axis::Zoom, gen::Axis::Off, absent, onModem,
                        { { filterPart, 0x40, 0x00 } } },
        LinkMotorCase { "FilterNotOnTheModem", 0x02, gen::Axis::Zoom, gen::Axis::Off, absent, notConnected, {} },
        // Not the camera side's filter: its demand is not handed over, the kept one goes out.
        LinkMotorCase { "FilterNotTheCameraSides", 0x00, gen::Axis::Zoom, gen::Axis::Off, absent, onModem,
                        { { filterPart, 0xFF, 0xFF } } },
        LinkMotorCase { "Both", 0x03, gen::Axis::AUX, gen::Axis::Off, present, onModem,
                        { { auxPart, 0xBF, 0xFF }, { filterPart, 0x40, 0x00 } } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LensControlOverCameraLink, SkippingTheAuxCalibrationGoesOutOnceAsItemThreeOfTheAuxPart)
{
    masterAnnounces();
    masterTicks(1);
    qmt->skipCalibration(gen::Axis::AUX);
    EXPECT_NE(unified->radioParts().partPending(auxPart) & 0x10, 0u);

    // As a slave the unit sends only the items of motors the camera side provides.
    masterTicks(3);
    EXPECT_THAT(takeCamera(partItem), IsEmpty());

    fromCamera(cameraInformation, information(0, 0x01));
    masterTicks(3);
    // Code 3 and the part, nothing more; the master's link takes what went out.
    EXPECT_THAT(takeCamera(partItem), ElementsAre(Bytes { 3, auxPart }));
    EXPECT_EQ(unified->radioParts().partPending(auxPart) & 0x10, 0u);
}

// ---- The premarked unit ---------------------------------------------------------------------

struct PremarkedCase {
    const char* name;
    uint8_t unit;
    bool requestsPending;
    bool premarkedSending;
    uint8_t expected;
};

class PremarkedUnitTest : public LensControlOverCameraLink, public testing::WithParamInterface<PremarkedCase> {};

TEST_P(PremarkedUnitTest, UnitThreeTakesTheUnitOfTheLastAnswer)
{
    const PremarkedCase& c = GetParam();
    // The camera's answer: 10.0 inches, unit 2 (tenths of an inch).
    fromCamera(premarkedAnswer, { 2, 0x00, 0x64 });
    unified->radioParts().setPremarkedUnit(c.unit);
    if (c.requestsPending)
        unified->requestFullUpdate();
    if (c.premarkedSending)
        unified->sendPremarkedValue(UnifiedProtocol::premarkedSends);
    masterAnnounces();
    ticks(1);
    EXPECT_EQ(unified->radioParts().premarkedUnit(), c.expected);
    const std::vector<Bytes> sentPremarked = takeCamera(premarked);
    if (c.premarkedSending) {
        ASSERT_EQ(sentPremarked.size(), 1u);
        EXPECT_EQ(sentPremarked[0].at(0), c.expected) << "the value goes out with its own unit";
    } else {
        EXPECT_THAT(sentPremarked, IsEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PremarkedUnitTest,
    testing::Values(PremarkedCase { "TakesTheAnswersUnit", 3, true, false, 2 },
                    // The rule belongs to the send sequence, which runs only with something pending.
                    PremarkedCase { "NothingPending", 3, false, false, 3 },
                    PremarkedCase { "AUnitOfOurs", 1, true, false, 1 },
                    // No ring distance: the value sent is encoded with unit 0.
                    PremarkedCase { "WhileAValueIsSent", 3, false, true, 0 }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
