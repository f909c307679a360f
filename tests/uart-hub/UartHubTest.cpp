// The real uart-hub on a pty whose master the add-on host peer holds, with the real broker and
// settings manager: the start-up as the host sees it, the fixed views and their geometry, the
// lens values that reach them through the broker, the focus assist, the ends of a connection
// and the serial self-test. A pty has no line timing: the speed shows in the slave's settings.

#include "EventuallyAfter.h"
#include "UartHubWorld.h"

#include "gen/EventIds.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

namespace hubtest {
namespace {

constexpr const char* errorLevel = "  Error       ";

std::vector<uint32_t> idsAmong(const std::vector<Notify>& records, std::initializer_list<uint32_t> wanted)
{
    std::vector<uint32_t> ids;
    for (const Notify& record : records)
        if (std::find(wanted.begin(), wanted.end(), record.id) != wanted.end())
            ids.push_back(record.id);
    return ids;
}

class UartHubProgram : public UartHubWorld {
protected:
    void SetUp() override
    {
        attachHost();
        startProgram();
    }

    int count(const std::string& what) { return std::stoi(host("count " + what)); }
};

// ---- Start-up and link -------------------------------------------------------------------------

TEST_F(UartHubProgram, StartsLinksRegistersAndAnswersHeartbeats)
{
    EXPECT_EQ(gpio("12.log"), "0\n1\n") << "off at the request, on before the port opens";
    EXPECT_EQ(gpio("12"), "1\n");
    EXPECT_EQ(host("settings"), "speed=115200");
    connect();
    EXPECT_EQ(host("registration"), "name=WVX APP icon=1 max=1 options=1:0,2:0,3:0,4:0,5:0,6:0,7:4,8:4,9:2,10:2");
    EXPECT_THAT(host("events"), HasSubstr("resource 1 piece 0|resource 3 piece 0|resource 2 piece 0|resource 4 piece 0|"
                                          "resource 5 piece 0|registered"));
    EXPECT_THAT(host("resource 4"), HasSubstr("<polygon points=\"1,0 2,2 0,2\" fill=\"#ff0\"/>"));
    EXPECT_THAT(host("resource 1"), HasSubstr("viewBox=\"0 0 500 500\""));
    const int answered = count("heartbeats");
    host("waitcount heartbeats " + std::to_string(answered + 3));
    EXPECT_THAT(log(), Not(HasSubstr(errorLevel))) << log();
}

TEST_F(UartHubProgram, InstanceZeroGetsTheFixedViewsWithTheirGeometry)
{
    set(dynamic.DofNearValue, gen::VarDofNearValueChanged, 0.6f);
    set(dynamic.DofFarValue, gen::VarDofFarValueChanged, 0.4f);
    set(dynamic.FocusTargetValue, gen::VarFocusTargetValueChanged, 0.5f);
    set(guiLocal.FocusScaleMagnificationValue, gen::VarFocusScaleMagnificationValueChanged, 1.0f);
    connect();
    // The two view info requests went out at once, before any view.
    EXPECT_THAT(host("events"), HasSubstr("view info -1|view info -2|instance 0 status 0|create 1|create 2|create 3"));

    const nlohmann::json frame = view(focusFrame);
    EXPECT_EQ(frame["position"]["x"], 1704);
    EXPECT_EQ(frame["rect_properties"]["size"]["x"], 216);
    EXPECT_EQ(frame["rect_properties"]["size"]["y"], 1200);
    EXPECT_EQ(view(focusCentreLine)["position"], nlohmann::json({ { "x", 0 }, { "y", 600 } }));
    // The values may reach the program after the views were first created, and posts sent
    // while the broker still read the program's subscriptions reached nobody: their events
    // are posted again (set() posts only a value that changes).
    const auto postFocusValues = [&] {
        for (uint32_t event : { gen::VarDofNearValueChanged, gen::VarDofFarValueChanged,
                                gen::VarFocusTargetValueChanged, gen::VarFocusScaleMagnificationValueChanged })
            again(event);
    };
    EXPECT_TRUE(testsupport::eventuallyAfter(postFocusValues, [&] {
        const nlohmann::json band = view(focusBand);
        return band["position"]["y"] == 489 && band["rect_properties"]["size"]["y"] == 221;
    })) << host("view " + std::to_string(focusBand));

    EXPECT_EQ(view(irisTextBox)["position"], nlohmann::json({ { "x", 264 }, { "y", 801 } }));
    EXPECT_EQ(view(focusTextBox)["position"], nlohmann::json({ { "x", 1507 }, { "y", 561 } }));
    EXPECT_EQ(view(zoomTextBox)["position"], nlohmann::json({ { "x", 864 }, { "y", 1002 } }));
    EXPECT_EQ(view(irisTextBox)["rect_properties"]["size"], nlohmann::json({ { "x", 192 }, { "y", 78 } }));

    // The iris target moves the marker down the strip.
    const int top = view(irisMarker)["position"]["y"];
    set(dynamic.IrisTargetValue, gen::VarIrisTargetValueChanged, 1.0f);
    eventually([&] { return view(irisMarker)["position"]["y"] > top; });
    EXPECT_GT(view(irisMarker)["position"]["y"], top);
}

// ---- Lens values -------------------------------------------------------------------------------

class LensValues : public UartHubProgram {
protected:
    void SetUp() override
    {
        UartHubProgram::SetUp();
        connect();
        // A camera that reports its values.
        set(camera.CamDataAvailable, gen::VarCamDataAvailableChanged, gen::CamDataState::Available);
    }
    int focusMarks() { return int(children(focusScaleStrip, 0).size()); }
    int irisMarks() { return int(children(irisScaleStrip, 0).size()); }
    std::string text(int uid) { return view(uid)["text_properties"]["text"]; }
    void waitText(int uid, const std::string& expected)
    {
        waitView(uid, "text_properties.text", nlohmann::json(expected).dump());
    }
};

TEST_F(LensValues, TablesBecomeScaleMarksByTheUnitInForce)
{
    writeTable(lens.LensTableFocusMeter, true);
    again(gen::VarLensTableFocusMeterChanged);
    EXPECT_TRUE(eventually([&] { return focusMarks() == 5; })) << host("views");

    // Of the imperial table, the second and fourth entry.
    writeTable(lens.LensTableFocusImperial, true);
    set(persistent.DisplayUnit, gen::VarDisplayUnitChanged, gen::DisplayUnit::Feet);
    EXPECT_TRUE(eventually([&] { return focusMarks() == 2; })) << host("views");

    // A table of the other unit changes nothing.
    writeTable(lens.LensTableFocusMeter, false);
    again(gen::VarLensTableFocusMeterChanged);
    writeTable(lens.LensTableIris, true);
    again(gen::VarLensTableIrisChanged);
    EXPECT_TRUE(eventually([&] { return irisMarks() == 5; }));
    EXPECT_EQ(focusMarks(), 2);

    // An inactive iris table empties the iris scale.
    lens.LensTableIris.TableActive = 0;
    again(gen::VarLensTableIrisChanged);
    EXPECT_TRUE(eventually([&] { return irisMarks() == 0; }));

    // Equal bounds: no marks, one line.
    lens.LensTableFocusImperial.LensTableUpperBound = 0;
    again(gen::VarLensTableFocusImperialChanged);
    EXPECT_TRUE(eventually([&] { return focusMarks() == 0; }));
    program->waitForLog("bounds are equal", "uart-hub");
}

TEST_F(LensValues, FocusAndLimitsMoveOnlyTheBandAndTheStrip)
{
    set(dynamic.DofNearValue, gen::VarDofNearValueChanged, 0.6f);
    set(dynamic.DofFarValue, gen::VarDofFarValueChanged, 0.4f);
    set(dynamic.FocusTargetValue, gen::VarFocusTargetValueChanged, 0.5f);
    waitView(focusBand, "rect_properties.size.y", "221");
    const nlohmann::json before = views();
    set(dynamic.FocusTargetValue, gen::VarFocusTargetValueChanged, 0.45f);
    // The two views are updated by messages of their own: both awaited.
    eventually([&] {
        return view(focusScaleStrip)["position"] != before[std::to_string(focusScaleStrip)]["position"]
            && view(focusBand) != before[std::to_string(focusBand)];
    });
    const nlohmann::json after = views();
    std::vector<int> changed;
    for (const auto& [uid, v] : after.items())
        if (before[uid] != v)
            changed.push_back(std::stoi(uid));
    EXPECT_THAT(changed, ElementsAre(focusBand, focusScaleStrip));
}

TEST_F(LensValues, DistanceFocalLengthAndStopTexts)
{
    set(camera.CamFocusDistanceMeter, gen::VarCamFocusDistanceMeterChanged, 9.996f);
    waitText(focusTextLabel, "10.00");
    set(camera.CamFocusDistanceMeter, gen::VarCamFocusDistanceMeterChanged, 99.96f);
    waitText(focusTextLabel, "100.0");
    set(camera.CamFocusDistanceMeter, gen::VarCamFocusDistanceMeterChanged, 123.4f);
    waitText(focusTextLabel, "123m");
    set(camera.CamFocusDistanceMeter, gen::VarCamFocusDistanceMeterChanged, -1.0f);
    waitText(focusTextLabel, "\xE2\x88\x9E");

    set(camera.CamFocalLength, gen::VarCamFocalLengthChanged, 35.0f);
    waitText(zoomTextLabel, "35.0mm");
    set(camera.CamFocalLength, gen::VarCamFocalLengthChanged, 135.0f);
    waitText(zoomTextLabel, "135mm");
    camera.CamTStopRaw = 4.5f;
    camera.CamTStopPrecision = 10;
    again(gen::VarCamTStopStringChanged);
    waitText(irisTextLabel, "T 2.8 5/10");

    // Imperial: the feet and inch events, not the metres.
    camera.CamFocusDistanceMeter = 1.68f;
    camera.CamFocusDistanceFeet = 5;
    camera.CamFocusDistanceInch = 6.4f;
    set(camera.CamUnit, gen::VarCamUnitChanged, gen::LenUnit::Feet);
    waitText(focusTextLabel, "5'6");
    set(camera.CamFocusDistanceMeter, gen::VarCamFocusDistanceMeterChanged, 2.0f);
    set(camera.CamFocalLength, gen::VarCamFocalLengthChanged, 50.0f);
    waitText(zoomTextLabel, "50.0mm");
    EXPECT_EQ(text(focusTextLabel), "5'6");
}

// With no camera, or a value a camera gives as 0, the texts are empty, not "0.00", "0.0mm" or a
// stop of 0; the camera's values come once it is there.
TEST_F(UartHubProgram, TextsShowOnlyWhatACameraReported)
{
    connect();
    for (int uid : { focusTextLabel, zoomTextLabel, irisTextLabel })
        EXPECT_EQ(view(uid)["text_properties"]["text"], "") << uid;
    camera.CamFocusDistanceMeter = 2.0f;
    camera.CamFocalLength = 35.0f;
    camera.CamTStopRaw = 4.5f;
    camera.CamTStopPrecision = 10;
    set(camera.CamDataAvailable, gen::VarCamDataAvailableChanged, gen::CamDataState::Available);
    waitView(focusTextLabel, "text_properties.text", "\"2.00\"");
    waitView(zoomTextLabel, "text_properties.text", "\"35.0mm\"");
    waitView(irisTextLabel, "text_properties.text", "\"T 2.8 5/10\"");
    set(camera.CamFocalLength, gen::VarCamFocalLengthChanged, 0.0f);
    waitView(zoomTextLabel, "text_properties.text", "\"\"");
    set(camera.CamDataAvailable, gen::VarCamDataAvailableChanged, gen::CamDataState::NotAvailable);
    waitView(focusTextLabel, "text_properties.text", "\"\"");
    waitView(irisTextLabel, "text_properties.text", "\"\"");
}

// A text change the host refuses is sent again, at once a few times and then at a slow pace
// until it is taken: the host never keeps the text before it.
TEST_F(LensValues, ARefusedTextIsSentAgainUntilTaken)
{
    struct Case {
        int refusals;
        float focalLength;
        const char* shown;
        const char* logged; // "" for none
    };
    const Case cases[] = {
        { 1, 50.0f, "50.0mm", "" },
        { 5, 85.0f, "85.0mm", "refused 3 times, asked for every 2000 ms until taken" },
    };
    set(camera.CamFocalLength, gen::VarCamFocalLengthChanged, 35.0f);
    waitText(zoomTextLabel, "35.0mm");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusals);
        host("failtext " + std::to_string(c.refusals));
        set(camera.CamFocalLength, gen::VarCamFocalLengthChanged, c.focalLength);
        for (int refused = 0; refused < c.refusals; ++refused)
            host("wait text refused " + std::to_string(zoomTextLabel));
        waitText(zoomTextLabel, c.shown);
        program->waitForLog("View request", "uart-hub");
        if (*c.logged) {
            program->waitForLog("taken after 6 tries", "uart-hub");
            const std::string text = log();
            int lines = 0;
            for (size_t at = text.find(c.logged); at != std::string::npos; at = text.find(c.logged, at + 1))
                ++lines;
            EXPECT_EQ(lines, 1) << text;
        }
    }
}

TEST_F(LensValues, AUnitChangeRebuildsTheFocusScaleAndText)
{
    writeTable(lens.LensTableFocusMeter, true);
    writeTable(lens.LensTableFocusImperial, true);
    camera.CamFocusDistanceMeter = 2.5f;
    camera.CamFocusDistanceFeet = 8;
    camera.CamFocusDistanceInch = 2.4f;
    set(persistent.DisplayUnit, gen::VarDisplayUnitChanged, gen::DisplayUnit::Meter);
    EXPECT_TRUE(eventually([&] { return focusMarks() == 5; }));
    waitText(focusTextLabel, "2.50");
    set(persistent.DisplayUnit, gen::VarDisplayUnitChanged, gen::DisplayUnit::Feet);
    EXPECT_TRUE(eventually([&] { return focusMarks() == 2; }));
    waitText(focusTextLabel, "8'2");
}

// ---- Focus assist ------------------------------------------------------------------------------

class Assist : public LensValues {
protected:
    // The assist's views follow the fixed ones and the marks: the first uid after them.
    int frame = 0;

    void showAssist()
    {
        distance.CtmDistanceMeter = 2.5f;
        distance.Zvj1PosNorm = 0.5f;
        set(distance.CtmState, gen::VarCtmStateChanged, gen::CtmStates::Reading);
        frame = focusScaleStrip + 1;
        host("wait create " + std::to_string(focusMark()));
    }
    int touchArea() const { return frame + 1; }
    int label() const { return frame + 2; }
    int band() const { return frame + 4; }
    int focusMark() const { return frame + 5; }
};

TEST_F(Assist, ANewAssistShowsTheDepthOfFieldInForce)
{
    // The lens stands still: no depth-of-field event follows the assist's creation.
    set(dynamic.DofNearValue, gen::VarDofNearValueChanged, 0.6f);
    set(dynamic.DofFarValue, gen::VarDofFarValueChanged, 0.4f);
    set(dynamic.FocusTargetValue, gen::VarFocusTargetValueChanged, 0.5f);
    waitView(focusBand, "rect_properties.size.y", "221");
    showAssist();
    EXPECT_EQ(view(band())["rect_properties"]["size"]["y"], 221) << host("views");
}

TEST_F(Assist, ReadingShowsOneAssistOffRemovesIt)
{
    showAssist();
    EXPECT_EQ(view(frame)["position"], nlohmann::json({ { "x", 810 }, { "y", 430 } }));
    EXPECT_EQ(view(touchArea())["rect_properties"]["size"], nlohmann::json({ { "x", 300 }, { "y", 300 } }));
    waitView(label(), "text_properties.text", "\"2.50\"");

    // The measured distance moves its focus mark.
    const nlohmann::json mark = view(focusMark())["position"];
    set(distance.Zvj1PosNorm, gen::VarZvj1PosNormChanged, 0.55f);
    eventually([&] { return view(focusMark())["position"] != mark; });
    EXPECT_NE(view(focusMark())["position"], mark);

    // A repeated Reading keeps the one assist.
    again(gen::VarCtmStateChanged);
    distance.CtmDistanceMeter = 3.0f;
    again(gen::VarZvj1PosNormChanged);
    waitView(label(), "text_properties.text", "\"3.00\"");
    EXPECT_THAT(host("events"), Not(HasSubstr("remove " + std::to_string(frame))));

    set(distance.CtmState, gen::VarCtmStateChanged, gen::CtmStates::Off);
    host("wait remove " + std::to_string(frame));

    // The zoom events are received and dropped without a word; the second axis has no case.
    again(gen::VarZoomTargetValueChanged);
    again(gen::VarLensTableZoomChanged);
    set(distance.Zvj2PosNorm, gen::VarZvj2PosNormChanged, 0.3f);
    program->waitForLog("Unhandled Event: VarZvj2PosNormChanged", "uart-hub");
    EXPECT_THAT(log(), Not(HasSubstr("Zoom"))) << log();
}

TEST_F(Assist, TouchesSelectAndTheOptionsMoveResizeAndRestyle)
{
    showAssist();
    host("touch " + std::to_string(touchArea()) + " 1");
    waitView(touchArea(), "rect_properties.border_color", std::to_string(wire(0xFFFF0000u)));
    host("touch " + std::to_string(touchArea()) + " 1");
    waitView(touchArea(), "rect_properties.border_color", std::to_string(wire(0xFF00FF00u)));
    host("touch " + std::to_string(touchArea()) + " 1");
    waitView(touchArea(), "rect_properties.border_color", std::to_string(wire(0xFFFF0000u)));

    // The first upward move is the guard's; the second moves by 0.005 of the height.
    host(R"(option 7 {"type":0,"direction":0})");
    host(R"(option 7 {"type":0,"direction":0})");
    waitView(frame, "position.y", "424");
    host(R"(option 8 {"type":0,"direction":2})");
    waitView(touchArea(), "rect_properties.size.x", "330");

    for (const auto& [percent, alpha] : { std::pair(25, 63), std::pair(50, 127), std::pair(75, 191), std::pair(100, 255) }) {
        host("option 9 " + std::to_string(percent));
        waitView(irisTextBox, "rect_properties.bg_color", std::to_string(wire(uint32_t(alpha) << 24)));
    }

    host("option 10 2");
    host("wait remove " + std::to_string(label()));
    host("wait create " + std::to_string(label()));
    waitView(label(), "text_properties.size", "70");
}

// ---- Ends of a connection ----------------------------------------------------------------------

class Connection : public Assist {};

TEST_F(Connection, AfterLostHeartbeatsEveryViewIsCreatedAgain)
{
    showAssist();
    set(camera.CamFocalLength, gen::VarCamFocalLengthChanged, 35.0f);
    waitText(zoomTextLabel, "35.0mm");

    host("heartbeat 0");
    host("waitspeed 115200");
    connect();
    host("wait create " + std::to_string(frame));
    waitText(zoomTextLabel, "35.0mm");
    program->waitForLog("Heartbeat timeout !!!", "uart-hub");
}

TEST_F(Connection, APacketWithAMemberMissingEndsTheConnection)
{
    showAssist();
    host(R"(send {"type":8})");
    // The add-on waits for a new handshake at 115200; the host leaves too.
    host("waitspeed 115200");
    host("heartbeat 0");
    connect();
    host("wait create " + std::to_string(frame));
}

TEST_F(Connection, AHungUpLineIsClosedAndOpenedAgain)
{
    host("hangup");
    program->waitForLog("hung up", "uart-hub");
    host("comeback");
    program->waitForLog("open again", "uart-hub");
    // The connection of the old line ends by its heartbeat; the new line links afresh.
    host("heartbeat 0");
    host("waitspeed 115200");
    connect();
    EXPECT_THAT(log(), Not(HasSubstr(errorLevel))) << log();
}

// The heartbeat watch ends the connection while the line is away: going back to 115200 fails
// on the closed port, which opens again at that speed all the same. The next connection starts
// there and asks for its speed again, with nothing of the old line left unread.
TEST_F(Connection, AHangUpThatOutlastsTheHeartbeatWatchStartsAgainAt115200)
{
    host("hangup");
    program->waitForLog("hung up", "uart-hub");
    program->waitForLog("Heartbeat timeout !!!", "uart-hub");
    host("comeback");
    program->waitForLog("open again", "uart-hub");
    host("heartbeat 0");
    host("waitspeed 115200");
    connect();
}

// A host that leaves the registration unanswered does not leave the overlay dead: after a
// bounded wait the add-on registers again, and the registration is strict JSON (the host peer
// takes nothing else), control nodes included.
TEST_F(Connection, AnUnansweredRegistrationIsSentAgain)
{
    host("heartbeat 0");
    host("waitspeed 115200");
    host("ignore 1");
    linkAtTargetSpeed();
    host("wait registration ignored");
    host("wait registered WVX APP options=10 layout=ok");
    program->waitForLog("asking again", "uart-hub");
    EXPECT_THAT(host("events"), Not(HasSubstr("bad json")));
    EXPECT_EQ(host("registration"), "name=WVX APP icon=1 max=1 options=1:0,2:0,3:0,4:0,5:0,6:0,7:4,8:4,9:2,10:2");
}

// A host that restarts its side while the registration waits for its answer is served again
// at once: its test token ends the connection, and the overlay comes back.
TEST_F(Connection, AHostThatRestartsWhileTheRegistrationWaitsIsServedAgain)
{
    host("heartbeat 0");
    host("waitspeed 115200");
    host("ignore 1");
    linkAtTargetSpeed();
    host("wait registration ignored");
    host("handshake");
    host("wait connection request Test A");
    host("wait speed request 230400");
    host("waitspeed 230400");
    host("handshake");
    host("wait registered WVX APP options=10 layout=ok");
    ASSERT_EQ(host("open 0"), "0");
    host("wait create " + std::to_string(focusScaleStrip));
    program->waitForLog("the host begins a new handshake", "uart-hub");
}

TEST_F(Connection, MalformedJsonOnlyDropsThatRead)
{
    host("waitcount heartbeats " + std::to_string(count("heartbeats") + 1));
    host(R"(send {"type":200,,})");
    host("waitcount heartbeats " + std::to_string(count("heartbeats") + 3));
    set(camera.CamFocalLength, gen::VarCamFocalLengthChanged, 85.0f);
    waitText(zoomTextLabel, "85.0mm");
    const std::string events = host("events");
    // Two connections in all: the one at 115200 and the one at 230400.
    size_t requests = 0;
    for (size_t at = events.find("connection request"); at != std::string::npos; at = events.find("connection request", at + 1))
        ++requests;
    EXPECT_EQ(requests, 2u) << events;
}

// ---- Self-test ---------------------------------------------------------------------------------

class SelfTest : public UartHubProgram {
protected:
    // Asks for a test until the program takes it up (the result goes None, or the flag is
    // cleared): a request posted while the broker still reads the program's subscriptions is
    // not delivered. A request not taken up leaves nothing among the records.
    void request()
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            published();
            // Posted each time: set() would post nothing for the flag it already holds.
            service.ServiceModeSerialSelfTest = 1;
            again(gen::VarServiceModeSerialSelfTestChanged);
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (std::chrono::steady_clock::now() < end) {
                if (service.ServiceModeSerialSelfTest == 0
                    || service.ServiceModeSerialSelfTestResult == gen::ValidationIndicator::None)
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    }
    static std::vector<uint32_t> testEvents(const std::vector<Notify>& records)
    {
        return idsAmong(records, { gen::VarServiceModeSerialSelfTestChanged, gen::VarServiceModeSerialSelfTestResultChanged,
                                   gen::VarServiceModeSerialSelfTestLabelChanged });
    }
    // Waits for the program to clear the flag and for `count` events of the test (the
    // request's own included); those events.
    std::vector<uint32_t> verdict(size_t count)
    {
        EXPECT_TRUE(eventually([&] { return service.ServiceModeSerialSelfTest == 0; })) << log();
        std::vector<uint32_t> ids;
        awaitRecords([&](const std::vector<Notify>& records) {
            ids = testEvents(records);
            return ids.size() >= count;
        });
        takeRecords();
        return ids;
    }
    std::string label() const { return service.ServiceModeSerialSelfTestLabel; }
};

TEST_F(SelfTest, AnEchoingLineIsWorking)
{
    service.ServiceModeSerialSelfTestResult = gen::ValidationIndicator::Invalid;
    host("echo whole");
    request();
    EXPECT_THAT(verdict(5), ElementsAre(537, 538, 539, 538, 537));
    EXPECT_EQ(service.ServiceModeSerialSelfTestResult, gen::ValidationIndicator::Valid);
    EXPECT_EQ(label(), "Serial communication is working");

    // A second pass: the label does not change, the result goes None and Valid again.
    request();
    EXPECT_THAT(verdict(4), ElementsAre(537, 538, 538, 537));
}

TEST_F(SelfTest, ASilentLineIsNotWorkingAfterTheLimit)
{
    service.ServiceModeSerialSelfTestResult = gen::ValidationIndicator::Valid;
    const auto started = std::chrono::steady_clock::now();
    request();
    EXPECT_THAT(verdict(5), ElementsAre(537, 538, 539, 537, 538));
    EXPECT_GT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1000));
    EXPECT_EQ(service.ServiceModeSerialSelfTestResult, gen::ValidationIndicator::Invalid);
    EXPECT_EQ(label(), "Serial communication is not working");
}

TEST_F(SelfTest, AnEchoInTwoPiecesIsNotWorking)
{
    service.ServiceModeSerialSelfTestResult = gen::ValidationIndicator::Valid;
    host("echo split");
    request();
    verdict(5);
    EXPECT_EQ(service.ServiceModeSerialSelfTestResult, gen::ValidationIndicator::Invalid);
    EXPECT_EQ(label(), "Serial communication is not working");
}

class SelfTestAtStart : public UartHubWorld {};

TEST_F(SelfTestAtStart, AFlagSetBeforeTheStartSendsNothingButJudgesTheFirstData)
{
    service.ServiceModeSerialSelfTest = 1;
    attachHost();
    startProgram();
    EXPECT_EQ(host("count bytes"), "0");
    published();
    host("bytes ff2aaacc00");
    EXPECT_TRUE(eventually([&] { return service.ServiceModeSerialSelfTest == 0; })) << log();
    EXPECT_EQ(service.ServiceModeSerialSelfTestResult, gen::ValidationIndicator::Valid);
    EXPECT_EQ(std::string(service.ServiceModeSerialSelfTestLabel), "Serial communication is working");
}

// ---- The end -----------------------------------------------------------------------------------

TEST_F(UartHubProgram, SigtermEndsWellAndSwitchesTheModuleOff)
{
    connect();
    program->signal(SIGTERM);
    EXPECT_EQ(program->wait(), 0) << log();
    EXPECT_EQ(gpio("12.log"), "0\n1\n0\n");
    EXPECT_THAT(log(), HasSubstr("Longest pass between two add-on turns"));
    EXPECT_THAT(log(), Not(HasSubstr(errorLevel))) << log();
}

} // namespace
} // namespace hubtest
