// The camera link against a scripted camera: what the camera reports lands in the shared
// blocks as another program maps them, what the unit wants goes out as commands that repeat
// until the camera reports them or their repeats run out, and requests repeat until answered.
// Time is the test's own clock.

#include "CameraPeer.h"

#include "AccessWorld.h"
#include "TestRoot.h"
#include "TransferLink.h"
#include "UnifiedProtocol.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace cameratest;
using namespace std::chrono_literals;
using accesstest::AccessWorld;
using Bytes = std::vector<uint8_t>;

namespace {

class CameraLink : public AccessWorld {
protected:
    void SetUp() override
    {
        AccessWorld::SetUp();
        if (HasFatalFailure())
            return;
        protocol = std::make_unique<UnifiedProtocol>(
            blocks(), "CAN",
            [this](unsigned message, const unsigned char* data, unsigned char length, bool extended) {
                sent.push_back({ UnifiedProtocol::canIdentifier(message, extended), extended,
                                 Bytes(data, data + length) });
            },
            [this](std::vector<unsigned char>& item, bool) { containers.push_back(item); }, tablesDone, tableFlags,
            [](int axis) { return axis; }, [](int) { return 3; }, [this] { return now; });
    }

    void TearDown() override
    {
        protocol.reset();
        AccessWorld::TearDown();
    }

    // A frame from the camera, standard unless said otherwise.
    int deliver(unsigned number, const Bytes& data, uint8_t formatFlag = 0)
    {
        return protocol->receive(number << 5, data.data(), unsigned(data.size()), 2, formatFlag);
    }

    // A text as the camera sends it: its bytes over a run of frames.
    void sendText(unsigned number, const Bytes& bytes)
    {
        for (const Bytes& frame : textFrames(bytes))
            deliver(number, frame);
    }
    void sendText(unsigned number, const std::string& text) { sendText(number, checkedText(text)); }

    // The unit's frames of one message number since the last call, in order.
    std::vector<Bytes> take(unsigned number)
    {
        std::vector<Bytes> frames;
        std::vector<Frame> rest;
        for (Frame& frame : sent) {
            if (frame.number() == number)
                frames.push_back(frame.data);
            else
                rest.push_back(frame);
        }
        sent = rest;
        return frames;
    }

    void steps(int count)
    {
        for (int i = 0; i < count; ++i)
            protocol->periodicStep();
    }

    // Steps until the counters that a fresh object starts with have run out.
    void settle()
    {
        steps(UnifiedProtocol::resendSteps + 5);
        sent.clear();
        published();
    }

    std::chrono::steady_clock::time_point now { std::chrono::steady_clock::time_point() + 1h };
    bool tablesDone { false };
    int tableFlags { 0 };
    std::vector<Frame> sent;
    std::vector<Bytes> containers;
    std::unique_ptr<UnifiedProtocol> protocol;
};

TEST(CameraLinkFraming, MessageNumbersAndCanIds)
{
    struct Case {
        uint32_t canId;
        bool extended;
        std::optional<unsigned> number;
    };
    const Case cases[] = {
        { 0x001, false, 0x001 },
        { 0x420, false, 0x420 },
        { 0x08000000u | (0x420u << 16) | 0xBEEF, true, 0x420 },
        { 0x08000800u | (0x7FFu << 16), true, 0x7FF },
        // An extended id without bit 27 is no camera message.
        { (0x420u << 16) | 0x0800, true, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.canId);
        EXPECT_EQ(UnifiedProtocol::messageNumber(c.canId, c.extended), c.number);
    }
    EXPECT_EQ(UnifiedProtocol::canIdentifier(0x302, false), 0x302u);
    EXPECT_EQ(UnifiedProtocol::canIdentifier(0x302, true), 0x0B020800u);
}

TEST_F(CameraLink, CameraInformationIntoMemCamera)
{
    std::vector<uint8_t> hookBytes;
    protocol->setCameraInformationHook([&](uint8_t first, uint8_t type) { hookBytes = { first, type }; });
    CameraInformation info;
    info.type = 3;
    info.highSpeedSupport = true;
    info.userButtons = 5;
    info.firmwareMajor = 4;
    info.firmwareMinor = 12;
    info.calibrateAllMotors = true;
    info.auxMotor = true;
    info.vfZoom = true;
    info.trackingZoom = true;
    EXPECT_EQ(deliver(0x001, info.bytes()), 0);

    EXPECT_EQ(uint32_t(camera->CamType), 3u);
    EXPECT_EQ(camera->CamHighSpeedModeSupport, 1);
    EXPECT_EQ(camera->CamUserButtonsNumber, 5);
    EXPECT_EQ(camera->CamLensFileTransferSupport, 1);
    EXPECT_STREQ(camera->CamFWVersion, "4.12");
    EXPECT_EQ(camera->CamCalAllMotorsEnabled, 1);
    EXPECT_EQ(camera->CamVFZoomEnabled, 1);
    EXPECT_EQ(camera->CamSDI1ZoomEnabled, 0);
    EXPECT_EQ(camera->CamTrackingZoomEnabled, 1);
    EXPECT_TRUE(protocol->isAuxMotorConnected());
    EXPECT_FALSE(protocol->isFilterMotorConnected());
    EXPECT_EQ(hookBytes, (Bytes { 0x5A, 3 }));
    const auto ids = publishedIds();
    for (uint32_t id : { gen::VarCamTypeChanged, gen::VarCamFWVersionChanged, gen::VarCamUserButtonsNumberChanged })
        EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;

    // The same information again changes nothing and posts nothing of it.
    deliver(0x001, info.bytes());
    const auto again = publishedIds();
    EXPECT_EQ(std::find(again.begin(), again.end(), gen::VarCamFWVersionChanged), again.end());

    // A short frame sets only the bytes it has: the version stays.
    info.type = 2;
    Bytes shortFrame = info.bytes();
    shortFrame.resize(3);
    deliver(0x001, shortFrame);
    EXPECT_EQ(uint32_t(camera->CamType), 2u);
    EXPECT_STREQ(camera->CamFWVersion, "4.12");
}

TEST_F(CameraLink, StatusFramesMirroredWhenNothingIsPending)
{
    settle();
    ControllerStatus status;
    status.remainingTimeWarning = true;
    status.highSpeed = true;
    status.peaking = true;
    status.frameLines = true;
    status.fourteenBit = true;
    deliver(0x420, status.bytes());
    EXPECT_EQ(camera->CamRemainingTimeWarning, 1);
    EXPECT_EQ(camera->CamHighSpeedModeAct, 1);
    EXPECT_EQ(protocol->positionMask(), 0x3FFF);
    // The SDI states are published by the next quiet step.
    EXPECT_EQ(camera->CamSDIPeaking, 0);
    steps(1);
    EXPECT_EQ(camera->CamSDIPeaking, 1);
    EXPECT_EQ(camera->CamSDIFramelines, 1);
    EXPECT_EQ(camera->CamSDISurroundView, 0);
    EXPECT_EQ(camera->CamHighSpeedModeSet, 1);
    EXPECT_TRUE(take(UnifiedProtocol::commandMessage).empty()) << "the unit follows the camera, no command";

    CameraStatus second;
    second.diopterActive = true;
    second.surroundViewDisabled = true;
    second.noFastForward = true;
    deliver(0x41F, second.bytes());
    EXPECT_EQ(camera->CamDiopterActive, 1);
    EXPECT_EQ(camera->CamSDISurroundViewDisable, 1);
    EXPECT_EQ(camera->CamPlaybackFastForwardAvailable, 0);
}

TEST_F(CameraLink, SettingResentUntilTheCameraReportsIt)
{
    settle();
    protocol->setSdiToggle(0, true);
    steps(3);
    EXPECT_EQ(take(UnifiedProtocol::commandMessage), (std::vector<Bytes>(3, Bytes { 1, 1 })));

    ControllerStatus status;
    status.peaking = true;
    deliver(0x420, status.bytes());
    steps(3);
    EXPECT_TRUE(take(UnifiedProtocol::commandMessage).empty());
    EXPECT_EQ(protocol->commandCounter(), 0);
    EXPECT_EQ(camera->CamSDIPeaking, 1);
}

TEST_F(CameraLink, SettingGivenUpAfterItsRepeats)
{
    settle();
    protocol->setSdiToggle(4, true);
    steps(UnifiedProtocol::commandRepeats + 10);
    EXPECT_EQ(take(UnifiedProtocol::commandMessage),
              (std::vector<Bytes>(UnifiedProtocol::commandRepeats, Bytes { 5, 1 })));
    // The wanted state went back to what the camera reports: nothing more goes out.
    EXPECT_EQ(camera->CamSDIFramelines, 0);
    protocol->setSdiStatusInfo(7);
    steps(5);
    EXPECT_TRUE(take(UnifiedProtocol::commandMessage).empty()) << "nothing differs";
    EXPECT_EQ(protocol->commandCounter(), 0);
}

// A unit another program stored outside the enumeration changes nothing the camera is sent.
TEST_F(CameraLink, GlobalUnitOutsideItsEnumerationIsRefused)
{
    settle();
    for (const uint32_t raw : { 0x80000000u, 3u, 0xFFFFFFFFu, 0x7FFFFFFFu }) {
        SCOPED_TRACE(raw);
        protocol->setGlobalUnit(gen::DisplayUnit(raw));
        EXPECT_EQ(protocol->commandCounter(), 0);
        steps(3);
        EXPECT_TRUE(take(UnifiedProtocol::commandMessage).empty());
    }
    protocol->setGlobalUnit(gen::DisplayUnit::Feet);
    EXPECT_EQ(protocol->commandCounter(), UnifiedProtocol::commandRepeats);
}

TEST_F(CameraLink, FirstDifferenceInTableOrderGoesOutFirst)
{
    settle();
    protocol->setStealthMode(true);
    protocol->setSdiToggle(1, true);
    steps(2);
    EXPECT_EQ(take(UnifiedProtocol::commandMessage), (std::vector<Bytes>(2, Bytes { 2, 1 })));
    ControllerStatus status;
    status.surroundView = true;
    deliver(0x420, status.bytes());
    steps(1);
    EXPECT_EQ(take(UnifiedProtocol::commandMessage), (std::vector<Bytes> { Bytes { 22, 1 } }));
}

TEST_F(CameraLink, CameraFunctionFollowedByItsRelease)
{
    settle();
    protocol->requestClipPlay();
    steps(3 * UnifiedProtocol::commandRepeats);
    std::vector<Bytes> expected(UnifiedProtocol::commandRepeats, Bytes { 18, 2, 2, 1 });
    expected.insert(expected.end(), UnifiedProtocol::commandRepeats, Bytes { 18, 2, 0, 0 });
    EXPECT_EQ(take(UnifiedProtocol::commandMessage), expected);

    // A nudge asks with its own code, 15 times.
    protocol->requestNudge();
    steps(2 * UnifiedProtocol::commandRepeats);
    EXPECT_EQ(take(UnifiedProtocol::commandMessage), (std::vector<Bytes>(15, Bytes { 18, 129, 0xFF })));
}

TEST_F(CameraLink, NoCommandInTheFirstSendsAfterAReconnect)
{
    settle();
    protocol->resetConnection();
    protocol->setSdiToggle(2, true);
    for (int i = 0; i < UnifiedProtocol::settleSends; ++i) {
        protocol->setSdiToggle(2, true);
        steps(1);
    }
    EXPECT_TRUE(take(UnifiedProtocol::commandMessage).empty());
    protocol->setSdiToggle(2, true);
    steps(1);
    EXPECT_EQ(take(UnifiedProtocol::commandMessage), (std::vector<Bytes> { Bytes { 3, 1 } }));
}

TEST_F(CameraLink, RequestFlagsRepeatUntilAnswered)
{
    settle();
    protocol->requestFullUpdate();
    EXPECT_EQ(protocol->requestFlags(), 0x20FFDEu);
    steps(2);
    EXPECT_EQ(take(UnifiedProtocol::requestFlagsMessage), (std::vector<Bytes>(2, Bytes { 0xDE, 0xFF, 0x20 })));

    // Limits of focus and iris answer bit 3; the changed word goes out afresh.
    deliver(0x424, join({ u16(100), u16(9000), u16(200), u16(8000) }));
    EXPECT_EQ(protocol->requestFlags(), 0x20FFD6u);
    EXPECT_EQ(protocol->resendCounter(), UnifiedProtocol::resendSteps);
    steps(UnifiedProtocol::resendSteps + 3);
    const auto frames = take(UnifiedProtocol::requestFlagsMessage);
    ASSERT_EQ(frames.size(), size_t(UnifiedProtocol::resendSteps));
    EXPECT_EQ(frames.front(), (Bytes { 0xD6, 0xFF, 0x20 }));

    // No extender: its five requests end in one step.
    protocol->setRequestFlag(16, true);
    protocol->setRequestFlag(20, true);
    deliver(0x42D, u32(0));
    EXPECT_EQ(protocol->requestFlags() & 0x1F0000u, 0u);
    EXPECT_EQ(dynamic->LensExtenderFocalLengthMulti, 0.0f);
    // Bits from 32 up change nothing.
    const uint32_t before = protocol->requestFlags();
    protocol->setRequestFlag(32, true);
    protocol->setRequestFlag(-1, true);
    EXPECT_EQ(protocol->requestFlags(), before);
}

TEST_F(CameraLink, NudgeHeldForItsTimeOnTheTestClock)
{
    settle();
    deliver(0x402, { 18, 129, 0x42 });
    EXPECT_EQ(dynamic->NudgeStateAct, 1);
    now += 500ms;
    steps(1);
    EXPECT_EQ(dynamic->NudgeStateAct, 1);
    now += 100ms;
    steps(1);
    EXPECT_EQ(dynamic->NudgeStateAct, 0);
    // Another kind-18 value is no nudge.
    deliver(0x402, { 18, 5, 0x42 });
    EXPECT_EQ(dynamic->NudgeStateAct, 0);
}

TEST_F(CameraLink, PremarkedValueResentAfterFiveSecondsWithoutAnswer)
{
    settle();
    dynamic->PreMarkedValueValid = 1;
    protocol->sendPremarkedValue(UnifiedProtocol::premarkedSends);
    EXPECT_EQ(dynamic->PreMarkedValueValid, 0);
    steps(UnifiedProtocol::premarkedSends + 5);
    EXPECT_EQ(take(UnifiedProtocol::premarkedMessage).size(), size_t(UnifiedProtocol::premarkedSends));
    now += 4900ms;
    steps(1);
    EXPECT_TRUE(take(UnifiedProtocol::premarkedMessage).empty());
    newLog();
    now += 100ms;
    steps(UnifiedProtocol::premarkedSends + 5);
    EXPECT_EQ(take(UnifiedProtocol::premarkedMessage).size(), size_t(UnifiedProtocol::premarkedSends));
    EXPECT_NE(newLog().find("Timeout during sending of premarked value happend. Resend the value"),
              std::string::npos);
    // An answer stops the timer: no resend later.
    deliver(0x403, { 1, 0, 0 });
    now += 10s;
    steps(3);
    EXPECT_TRUE(take(UnifiedProtocol::premarkedMessage).empty());
}

// A camera that never answers the premarked value, or answers another each time it is sent
// again, keeps the unit sending it: one line when it begins, one a minute with the count, one
// when the right answer comes.
TEST_F(CameraLink, APremarkedValueNeverAnsweredOrAnsweredWrongIsOneLineThenOneAMinute)
{
    settle();
    camera->CamLensType = gen::LensType::MVRLens;
    persistent->KnobAssignment = gen::Axis::Focus;
    motors->FocusMotor.ConnectState = gen::MotorConnection::ConnectedToModem;
    motors->FocusMotor.State = gen::MotorStatus::Present;
    dynamic->PreMarkedRingMeter = 1.5f;
    struct Case {
        const char* name;
        const char* line;
        std::function<void()> fail;
    };
    const Case cases[] = {
        { "never answered", "Timeout during sending of premarked value happend. Resend the value", [] {} },
        { "answered wrong", "Premarked value is invalid", [this] { deliver(0x403, Bytes { 1, 0x04, 0xB0 }); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        protocol->sendPremarkedValue(UnifiedProtocol::premarkedSends);
        newLog();
        // Ten minutes, a look every second.
        for (int second = 0; second < 600; ++second) {
            now += 1s;
            steps(1);
            if (second % 5 == 4)
                c.fail();
        }
        std::string log = newLog();
        const auto count = [&c](const std::string& text) { return testsupport::countOf(text, c.line); };
        EXPECT_GE(count(log), 9) << log;
        EXPECT_LE(count(log), 11) << log;
        EXPECT_NE(log.find("times more in the last minute)"), std::string::npos) << log;
        // The right answer ends it, with one line.
        deliver(0x403, Bytes { 1, 0x05, 0xDC });
        log = newLog();
        EXPECT_EQ(count(log), 1) << log;
        EXPECT_NE(log.find("times more, then it ended)"), std::string::npos) << log;
        steps(UnifiedProtocol::premarkedSends + 5);
        take(UnifiedProtocol::premarkedMessage);
    }
}

// A camera side that says busy again each time the transfers took it as not busy (every
// busyLimit steps): one line when it begins, one a minute, one when it has said not busy alone
// for a while.
TEST(TransferLinkBusy, ACameraSideBusyAgainAndAgainIsOneLineThenOneAMinute)
{
    std::chrono::steady_clock::time_point now {};
    TransferLink link(true, [&now] { return now; });
    testsupport::LogMark log;
    const char* line = "Camera side busy for 150 steps";
    // Ten minutes of 16 ms steps; the camera says not busy then busy again once taken so.
    for (int step = 0; step < 600000 / 16; ++step) {
        link.reportPeerBusy(true);
        link.step();
        if (!link.peerBusy()) {
            link.reportPeerBusy(false);
            link.reportPeerBusy(true);
        }
        now += 16ms;
    }
    EXPECT_GE(log.count(line), 9) << log.text();
    EXPECT_LE(log.count(line), 11) << log.text();
    for (int i = 0; i < 2; ++i) {
        now += RepeatedFailure::quiet;
        link.reportPeerBusy(false);
    }
    EXPECT_EQ(log.count("times more, then it ended)"), 1) << log.text();
}

// The automatic white balance's result byte: the enumeration names 0..4. Any other is no result
// a reader could show (the web service met values it had no text for): the last one named stays,
// and a camera repeating such bytes is one line.
TEST_F(CameraLink, AnAutoWhiteBalanceResultNobodyNamesIsPassedOverAndLoggedOnce)
{
    settle();
    deliver(0x402, { 0, 3 });
    ASSERT_EQ(camera->CamWhiteBalanceAutoResult, gen::AutoWBResults(3));
    newLog();
    for (unsigned value = 0; value < 256; ++value) {
        deliver(0x402, { 0, uint8_t(value) });
        EXPECT_EQ(camera->CamWhiteBalanceAutoResult, gen::AutoWBResults(value < 5 ? value : 4)) << value;
    }
    const std::string log = newLog();
    EXPECT_NE(log.find("Auto white balance result 5 unknown: passed over"), std::string::npos) << log;
    EXPECT_EQ(log.find("Auto white balance result 6"), std::string::npos) << log;
}

TEST_F(CameraLink, FocusDistanceByItsUnitNibble)
{
    struct Case {
        const char* name;
        uint32_t word;
        gen::CtmStates state;
        float metres;
        int feet;
        float inches;
    };
    const Case cases[] = {
        { "ten-thousandths of a metre", 0x40000000u | 25000, gen::CtmStates::Reading, 2.5f, 8, 2.0f },
        { "thousandths of an inch", 0x50000000u | 120000, gen::CtmStates::Reading, 120 * 0.0254f, 10, 0.0f },
        { "negative code passed as it is", 0x4FFFFFFFu, gen::CtmStates::Reading, -1.0f, -1, -1.0f },
        { "state below 4", 0x20000000u | 555, gen::CtmStates::Horn, 0.0f, 0, 0.0f },
        { "state from 6 up", 0x70000000u | 555, gen::CtmStates::NotAvailable, 0.0f, 0, 0.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        distanceMeasure->CtmState = gen::CtmStates::Off;
        deliver(0x428, u32(c.word));
        EXPECT_EQ(distanceMeasure->CtmState, c.state);
        EXPECT_FLOAT_EQ(distanceMeasure->CtmDistanceMeter, c.metres);
        EXPECT_EQ(distanceMeasure->CtmDistanceFeet, c.feet);
        EXPECT_FLOAT_EQ(distanceMeasure->CtmDistanceInch, c.inches);
        EXPECT_EQ(distanceMeasure->FocusBugDeviceCount, 1);
    }
    EXPECT_NE(protocol->receivedFlags() & 0x04u, 0u);

    // Another distance source wins: the camera's distance is not taken.
    distanceMeasure->ZvjSource = gen::ZvjSources::VLink;
    deliver(0x428, u32(0x40000000u | 50000));
    EXPECT_FLOAT_EQ(distanceMeasure->CtmDistanceMeter, 0.0f);
}

TEST_F(CameraLink, TextsJoinedOverFramesAndChecked)
{
    // Whatever the first frame's tail publishes, before the texts.
    deliver(0x404, {});
    published();
    sendText(0x429, checkedText("ProRes 422 HQ"));
    EXPECT_STREQ(camera->CamMediaCodec, "ProRes 422 HQ");
    EXPECT_EQ(publishedIds(), (std::vector<uint32_t> { gen::VarCamMediaCodecChanged }));

    // Six characters and two check bytes fill one frame: only the empty frame ends the text.
    const Bytes six = checkedText("8K 6:5");
    deliver(0x45C, six);
    EXPECT_STREQ(camera->CamRecResolution, "");
    deliver(0x45C, {});
    EXPECT_STREQ(camera->CamRecResolution, "8K 6:5");
    EXPECT_EQ(publishedIds(), (std::vector<uint32_t> { gen::VarCamRecResolutionChanged }));

    // A wrong check byte keeps the old text and posts nothing.
    Bytes broken = checkedText("DNxHR");
    broken.back() ^= 0x01;
    sendText(0x429, broken);
    EXPECT_STREQ(camera->CamMediaCodec, "ProRes 422 HQ");
    EXPECT_TRUE(publishedIds().empty());

    // An endless run of full frames is dropped; the next text comes through. A camera that
    // keeps sending them is logged once, and with the count once a text ends again.
    testsupport::LogMark log;
    for (int i = 0; i < 2000; ++i)
        deliver(0x429, Bytes(8, 'A'));
    deliver(0x429, {});
    EXPECT_STREQ(camera->CamMediaCodec, "ProRes 422 HQ");
    sendText(0x429, checkedText("H.265"));
    EXPECT_STREQ(camera->CamMediaCodec, "H.265");
    EXPECT_EQ(log.count("UP - text of message 0x429 longer than 128 bytes dropped"), 2) << log.text();
    EXPECT_EQ(log.count("then it ended"), 1) << log.text();

    // Extender texts answer their request bits.
    protocol->setRequestFlag(16, true);
    protocol->setRequestFlag(17, true);
    sendText(0x42A, checkedText("Extender 1.4x long description"));
    EXPECT_STREQ(dynamic->LensExtenderLongDescr, "Extender 1.4x long description");
    EXPECT_EQ(protocol->requestFlags() & 0x30000u, 0x20000u);
    EXPECT_TRUE(protocol->dataChanged());
}

TEST_F(CameraLink, AxisOutputOfAQuietStep)
{
    settle();
    // An extender or outside-device message is answered once.
    deliver(0x42E, join({ u32(120), u32(2) }));
    EXPECT_EQ(dynamic->LensExtenderPhysicalLength, 120);
    EXPECT_EQ(dynamic->LensExtenderLightLoss, 2);
    steps(3);
    EXPECT_EQ(take(0x382), (std::vector<Bytes> { Bytes { 0 } }));

    // No ZVJ demand is ever stored: the slider on the ZVJ sends the far end, each step.
    EXPECT_TRUE(take(0x390).empty());
    persistent->SliderAssignment = gen::Axis::ZVJ;
    steps(2);
    const uint8_t part = uint8_t(SharedRadioParts::partOfAxis(int(gen::Axis::ZVJ)) & 0x0F);
    EXPECT_EQ(take(0x390), (std::vector<Bytes>(2, Bytes { part, 0xFF, 0xFF })));

    // The AUX demand goes out only while the camera provides the AUX motor and it is assigned.
    protocol->setLinkDemand(int(gen::Axis::AUX), 0.25f, 0.0f);
    persistent->SliderAssignment = gen::Axis::Off;
    steps(1);
    EXPECT_TRUE(take(0x390).empty());
}

TEST_F(CameraLink, FilterNamesAndUserButtonTextsBlankWhatDoesNotPrint)
{
    // Front filter: type byte 1 (diopter), then its name with a bell in it.
    sendText(0x45E, std::string("\x01+1/2 Dio\x07pter"));
    EXPECT_EQ(camera->CamFrontFilterType, gen::FilterType::Diopter);
    EXPECT_STREQ(camera->CamFrontFilterName, "+1/2 Dio pter");
    EXPECT_EQ(camera->CamDiopterPresent, 1);
    EXPECT_STREQ(camera->CamDiopterName, "+1/2 Dio pter");
    EXPECT_NE(protocol->receivedFlags() & (1u << 13), 0u);

    // A plain filter in front: no diopter.
    sendText(0x45E, std::string("\x02ND 0.6"));
    EXPECT_EQ(camera->CamDiopterPresent, 0);
    EXPECT_STREQ(camera->CamDiopterName, "");

    sendText(0x455, std::string("\x02REC\x1F"));
    EXPECT_STREQ(camera->CamUserButtons[1].UbStatus, "REC ");
    // Button 0 and buttons above 15 are no buttons.
    sendText(0x455, std::string("\x10XX"));
    sendText(0x455, std::string(1, '\0') + "YY");
    for (const auto& button : camera->CamUserButtons)
        EXPECT_EQ(std::string(button.UbStatus).find_first_of("XY"), std::string::npos);
}

TEST_F(CameraLink, UserButtonCellSetsTheStatusInfoMode)
{
    settle();
    ControllerStatus status;
    status.statusInfo = true;
    deliver(0x420, status.bytes());
    steps(1);
    EXPECT_EQ(uint32_t(camera->CamSDIStatusInfoAct), 1u);
    deliver(0x456, { 3, 0xF2 });
    // From the first cell on, the status no longer sets the mode.
    deliver(0x420, status.bytes());
    steps(1);
    EXPECT_EQ(uint32_t(camera->CamSDIStatusInfoAct), 2u);
}

TEST_F(CameraLink, SingleFrameReports)
{
    deliver(0x406, { 0x80 | 40, 32, 0x80 | 24 });
    EXPECT_EQ(access.getGearTeethAct(int(gen::Axis::Focus)), 32);
    EXPECT_EQ(access.getGearTeethAct(int(gen::Axis::Zoom)) & 0x7F, 40);
    EXPECT_NE(protocol->receivedFlags() & (1u << 10), 0u);

    deliver(0x462, join({ u16(124), u16(240) }));
    EXPECT_FLOAT_EQ(camera->CamSupply[0].CamSupplyValue, 12.4f);
    EXPECT_FLOAT_EQ(camera->CamSupply[1].CamSupplyValue, 24.0f);

    deliver(0x454, join({ { 1 }, u16(500) }));
    EXPECT_EQ(camera->CamExposureTimeValid, 1);
    deliver(0x454, join({ { 0 }, u16(18000) }));
    EXPECT_EQ(camera->CamExposureTimeValid, 0);

    // The active clip list counts from 1 on the link.
    deliver(0x473, join({ { 2 }, u16(5) }));
    EXPECT_EQ(camera->CamClipListAct, 1);
    deliver(0x473, join({ { 0 }, u16(5) }));
    EXPECT_EQ(camera->CamClipListAct, 0);
}

TEST_F(CameraLink, ExtendedFramesAnsweredInTheirFormat)
{
    settle();
    ControllerStatus status;
    deliver(0x420, status.bytes(), 1);
    protocol->setSdiToggle(0, true);
    steps(1);
    ASSERT_FALSE(sent.empty());
    EXPECT_TRUE(sent.front().extended);
    EXPECT_EQ(sent.front().canId, (0x302u << 16) | 0x08000800u);
}

TEST_F(CameraLink, UnknownOrShortFramesChangeNothing)
{
    settle();
    ControllerStatus status;
    status.highSpeed = true;
    status.remainingTimeWarning = true;
    const Bytes full = status.bytes();
    struct Case {
        const char* name;
        unsigned number;
        Bytes data;
        int result;
    };
    const Case cases[] = {
        { "unknown number", 0x7FE, { 1, 2, 3, 4, 5, 6, 7, 8 }, 1 },
        { "status of three bytes", 0x420, Bytes(full.begin(), full.begin() + 3), 0 },
        { "empty status", 0x420, {}, 0 },
        { "limits of seven bytes", 0x424, { 0, 1, 0, 2, 0, 3, 0 }, 0 },
        { "positions of five bytes", 0x423, { 0x80, 1, 0x80, 2, 0x80 }, 0 },
        { "focus distance of three bytes", 0x428, { 0x40, 0, 1 }, 0 },
        { "second-set list for another camera", 0x531, { 1, 2, 3 }, 0 },
        { "ignored number", 0x404, { 1, 2, 3 }, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto cameraBefore = cameraBlock->snapshot();
        const auto motorsBefore = motorsBlock->snapshot();
        const uint32_t flagsBefore = protocol->requestFlags();
        EXPECT_EQ(deliver(c.number, c.data), c.result);
        EXPECT_EQ(cameraBlock->snapshot(), cameraBefore);
        EXPECT_EQ(motorsBlock->snapshot(), motorsBefore);
        EXPECT_EQ(protocol->requestFlags(), flagsBefore);
        EXPECT_EQ(protocol->peerBusy(), 0);
    }
    // No data at all, whatever length is claimed.
    EXPECT_EQ(protocol->receive(0x420 << 5, nullptr, 8, 2, 0), 0);
    EXPECT_EQ(camera->CamHighSpeedModeAct, 0);
}

} // namespace

TEST_F(CameraLink, RequestItemHandedOverOnceWithItsHeader)
{
    settle();
    const Bytes mask = u16(0x1234);
    protocol->queueItem(0x310, mask);
    EXPECT_TRUE(protocol->itemPending());
    steps(3);
    // Header (n << 5) | length, high byte first, then the data; one hand-over only.
    EXPECT_EQ(containers, (std::vector<Bytes> { Bytes { 0x62, 0x02, 0x12, 0x34 } }));
    EXPECT_FALSE(protocol->itemPending());

    containers.clear();
    protocol->queueItem(0x300, {});
    steps(2);
    EXPECT_EQ(containers, (std::vector<Bytes> { Bytes { 0x60, 0x00 } }));

    // Thirty-two bytes would spill into the message number of the header.
    containers.clear();
    const Bytes tooLong(32, 0xAA);
    protocol->queueItem(0x331, tooLong);
    steps(2);
    EXPECT_FALSE(protocol->itemPending());
    EXPECT_TRUE(containers.empty());
    const Bytes longest(31, 0xAA);
    protocol->queueItem(0x331, longest);
    steps(1);
    ASSERT_EQ(containers.size(), 1u);
    EXPECT_EQ(containers[0].size(), 33u);
    EXPECT_EQ(containers[0][0], 0x66);
    EXPECT_EQ(containers[0][1], 0x20 | 31);
}

TEST_F(CameraLink, Message304ForItsCount)
{
    struct Case {
        const char* name;
        int count;
        bool request;
        bool block;
        std::vector<Bytes> expected;
    };
    const Bytes block { 7, 8, 9 };
    const Case cases[] = {
        { "request frames only", 3, true, false, { {}, {}, {} } },
        { "block once beside the request frames", 3, true, true, { {}, block, {}, {} } },
        { "block alone", 2, false, true, { block } },
        { "nothing asked", 0, true, true, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settle();
        protocol->requestMessage304(c.count, c.request);
        if (c.block)
            protocol->queueMessage304Block({ 7, 8, 9 });
        steps(c.count + 5);
        EXPECT_EQ(take(UnifiedProtocol::message304), c.expected);
    }
    // A block queued after the count ran out waits for a new count, then goes out once.
    protocol->queueMessage304Block({ 1, 2, 3 });
    steps(2);
    EXPECT_TRUE(take(UnifiedProtocol::message304).empty());
    protocol->requestMessage304(1, false);
    steps(3);
    EXPECT_EQ(take(UnifiedProtocol::message304), (std::vector<Bytes> { Bytes { 1, 2, 3 } }));
}

TEST_F(CameraLink, GearTeethGoOutAsChosenForTheirCountAndTheCameraReportWaitsForThem)
{
    // Zoom, focus, iris: a count by hand, or 0 for the motor's own detection.
    settle();
    motors->ZoomGearTeethAutoSet = 0;
    motors->ZoomGearTeethSet = 60;
    motors->FocusGearTeethAutoSet = 0;
    motors->FocusGearTeethSet = 50;
    motors->IrisGearTeethAutoSet = 1;
    motors->IrisGearTeethSet = 40;
    protocol->setGearTeethCount(3);
    // The camera's report while they go out does not undo the choice.
    deliver(0x406, { 0x80 | 40, 0x80 | 40, 0x80 | 40 });
    EXPECT_EQ(motors->FocusGearTeethSet, 50);
    EXPECT_EQ(motors->FocusGearTeethAutoSet, 0);
    steps(8);
    EXPECT_EQ(take(0x306), (std::vector<Bytes>(3, Bytes { 60, 50, 0 })));
    EXPECT_EQ(protocol->gearTeethCount(), 0);
    // Sent, the motors' report stands.
    deliver(0x406, { 60, 50, 0x80 | 40 });
    EXPECT_EQ(motors->FocusMotor.GearTeethAct, 50);
    EXPECT_FALSE(motors->FocusMotor.GearTeethAuto);
    EXPECT_TRUE(motors->IrisMotor.GearTeethAuto);
}

TEST_F(CameraLink, OneShotAndRawCommandsForTheirRepeats)
{
    struct Case {
        const char* name;
        void (*arm)(UnifiedProtocol&);
        Bytes command;
    };
    const Case cases[] = {
        { "one-shot keeps seven bits", [](UnifiedProtocol& p) { p.setOneShotCommand(0x85); }, { 20, 0x05 } },
        { "raw command: bits 8..14 + 1, then bits 0..7",
          [](UnifiedProtocol& p) { p.setRawCommand(int16_t(0x8000 | (0x21 << 8) | 0x07)); }, { 0x22, 0x07 } },
        { "raw command with the top function bits",
          [](UnifiedProtocol& p) { p.setRawCommand(int16_t(0xFFFE)); }, { 0x80, 0xFE } },
        { "white-balance trigger with its sequence byte", [](UnifiedProtocol& p) { p.triggerWhiteBalance(); },
          { 6, 1 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settle();
        c.arm(*protocol);
        steps(2 * UnifiedProtocol::commandRepeats);
        EXPECT_EQ(take(UnifiedProtocol::commandMessage),
                  (std::vector<Bytes>(UnifiedProtocol::commandRepeats, c.command)));
    }

    // Without bit 15 a raw word is no command.
    settle();
    protocol->setRawCommand(0x2107);
    steps(5);
    EXPECT_TRUE(take(UnifiedProtocol::commandMessage).empty());

    // A raw word is dropped once its repeats ran out: it does not come back ahead of a later
    // motor-calibration request.
    settle();
    protocol->setRawCommand(int16_t(0x8000 | 0x0107));
    steps(UnifiedProtocol::commandRepeats + 2);
    take(UnifiedProtocol::commandMessage);
    protocol->requestMotorCalibration();
    steps(UnifiedProtocol::commandRepeats + 2);
    EXPECT_EQ(take(UnifiedProtocol::commandMessage),
              (std::vector<Bytes>(UnifiedProtocol::commandRepeats, Bytes { 24 })));
}

TEST_F(CameraLink, WhiteBalanceTriggerEndsAndCountsOn)
{
    settle();
    protocol->triggerWhiteBalance();
    steps(2 * UnifiedProtocol::commandRepeats);
    EXPECT_EQ(take(UnifiedProtocol::commandMessage),
              (std::vector<Bytes>(UnifiedProtocol::commandRepeats, Bytes { 6, 1 })));
    // The mirror ended it; the next one carries the next sequence number.
    protocol->triggerWhiteBalance();
    steps(1);
    EXPECT_EQ(take(UnifiedProtocol::commandMessage), (std::vector<Bytes> { Bytes { 6, 2 } }));
    // A difference higher in the table goes first.
    protocol->setSdiToggle(0, true);
    steps(1);
    EXPECT_EQ(take(UnifiedProtocol::commandMessage), (std::vector<Bytes> { Bytes { 1, 1 } }));
}

TEST_F(CameraLink, ClipSentAfterPlaybackEndsWhileTheSetClipIsNotCurrent)
{
    struct Case {
        const char* name;
        bool playback;
        int clipSet;
        int clipAct;
        int state;
    };
    const Case cases[] = {
        { "playback, another clip set", true, 4, 2, 11 },
        { "playback, set clip is current", true, 2, 2, 7 },
        { "playback, no clip set", true, -1, 2, 7 },
        { "no playback", false, 4, 2, 7 },
    };
    auto* gui = static_cast<gen::MemGuiLocal*>(guiLocalBlock->data());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settle();
        gui->PlaybackModeActive = c.playback;
        camera->CamClipListClipSet = c.clipSet;
        camera->CamClipListClipAct = c.clipAct;
        protocol->setPlaybackMode(false);
        EXPECT_EQ(protocol->clipListState(), 7);
        deliver(0x420, ControllerStatus().bytes());
        EXPECT_EQ(protocol->clipListState(), c.state);
    }
}

TEST_F(CameraLink, DistanceDeviceItemsGoOutEachStepUntilTaken)
{
    settle();
    protocol->radioParts().setPlaneOffset(1.5f);
    steps(3);
    std::vector<Bytes> offsets;
    for (const Bytes& frame : take(0x3A6))
        if (!frame.empty() && frame[0] == 4)
            offsets.push_back(frame);
    // Each step is a new round: the item repeats, once per step, until the peer's side takes it.
    EXPECT_EQ(offsets, (std::vector<Bytes>(3, join({ Bytes { 4 }, u16(150) }))));
}

// The camera side's status messages come again and again. One it leaves out, or sends shorter
// (a status stops after its last byte), while the rest still come, takes its values to unknown
// after the silence that ends a lens-control master; the rest stay.
TEST_F(CameraLink, AStatusValueTheCameraSideLeavesOutGoesUnknownOnItsOwn)
{
    // Index letters B and C, high-speed mode and the remaining-time warning on, the diopter active.
    const Bytes controllerStatus { 0x20, 0, 0x20 | 1, 0, 0, 0, 0, 0 };
    const Bytes cameraStatus { 0, 2, 0, 0, 0, 0, 0x80, 3 };
    struct Case {
        const char* name;
        std::optional<Bytes> controller;
        std::optional<Bytes> camera;
        // index letters, high-speed mode, remaining-time warning, diopter active
        std::string index;
        bool highSpeed, warning, diopter;
    };
    const Case cases[] = {
        { "everything", controllerStatus, cameraStatus, "BC", true, true, true },
        { "no controller status", std::nullopt, cameraStatus, "-C", false, false, true },
        { "a camera status of seven bytes", controllerStatus, Bytes(cameraStatus.begin(), cameraStatus.end() - 1), "B-",
          true, true, true },
        { "a camera status of six bytes", controllerStatus, Bytes(cameraStatus.begin(), cameraStatus.end() - 2), "B-",
          true, true, false },
        { "no camera status", controllerStatus, std::nullopt, "B-", true, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        settle();
        camera->CamLensType = gen::LensType(2);
        deliver(0x420, controllerStatus);
        deliver(0x41F, cameraStatus);
        ASSERT_EQ(std::string(camera->CamIndex, 2), "BC");
        // A period of 100 ms, 6 steps of 16 ms, until past the time-out.
        const auto stopped = now;
        while (now - stopped <= UnifiedProtocol::statusValueTimeout + 100ms) {
            for (int i = 0; i < 6; ++i) {
                now += 16ms;
                steps(1);
            }
            if (c.controller)
                deliver(0x420, *c.controller);
            if (c.camera)
                deliver(0x41F, *c.camera);
        }
        EXPECT_EQ(std::string(camera->CamIndex, 2), c.index);
        EXPECT_EQ(camera->CamHighSpeedModeAct != 0, c.highSpeed);
        EXPECT_EQ(camera->CamRemainingTimeWarning != 0, c.warning);
        EXPECT_EQ(camera->CamDiopterActive != 0, c.diopter);
        EXPECT_EQ(camera->CamLensType, gen::LensType(2)) << "the lens type stays whatever the status";

        // Sent again, the values are back.
        deliver(0x420, controllerStatus);
        deliver(0x41F, cameraStatus);
        EXPECT_EQ(std::string(camera->CamIndex, 2), "BC");
        EXPECT_TRUE(camera->CamDiopterActive);
        published();
        TearDown();
    }
    SetUp();
}

// A link that is lost clears the camera as a whole; its status values are not forgotten one by
// one afterwards.
TEST_F(CameraLink, ALostLinkLeavesTheStatusValuesToItsReset)
{
    settle();
    deliver(0x420, { 0x20, 0, 0x20 | 1, 0 });
    protocol->resetConnection();
    camera->CamHighSpeedModeAct = 1;
    now += UnifiedProtocol::statusValueTimeout * 2;
    steps(1);
    EXPECT_EQ(camera->CamHighSpeedModeAct, 1);
}

// A camera side that falls silent as a whole leaves its status values to the loss of the link,
// also when one status came later than the other.
TEST_F(CameraLink, ACameraSideThatFallsSilentLeavesItsStatusValuesToTheLinkLoss)
{
    settle();
    deliver(0x420, { 0x20, 0, 0x20 | 1, 0 });
    now += 1s;
    deliver(0x41F, { 0, 2, 0, 0, 0, 0, 0x80, 3 });
    for (int i = 0; i < 200; ++i) {
        now += 16ms;
        steps(1);
    }
    EXPECT_EQ(camera->CamHighSpeedModeAct, 1);
    EXPECT_EQ(std::string(camera->CamIndex, 2), "BC");
    published();
}
