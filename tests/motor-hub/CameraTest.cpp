// The camera state handler of the CAN manager on real blocks and the real broker, with the
// real unified camera protocol and lens-control protocol behind it: what the GUI writes is
// handed in as its event, and the test reads what the protocols send to the camera side
// (frames and request items), what was posted, and the log. A scripted camera on the other
// end answers as the camera link's message tables say. Time is the test's own clock.

#include "CameraPeer.h"

#include "AccessWorld.h"
#include "Camera.h"
#include "QmtProtocol.h"
#include "UnifiedCameraLink.h"
#include "UnifiedProtocol.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace cameratest;
using namespace std::chrono_literals;
using testing::AllOf;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using Bytes = std::vector<uint8_t>;

namespace {

// Item numbers of the camera-setting requests.
constexpr unsigned speedItem = 0x331;
constexpr unsigned shutterItem = 0x332;
constexpr unsigned whiteBalanceItem = 0x334;
constexpr unsigned exposureTimeItem = 0x335;
constexpr unsigned userSetupItem = 0x337;

Bytes u24(uint32_t value)
{
    return { uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value) };
}

// Fills a fixed text field of a block. The whole field is zeroed first so a shorter text leaves
// nothing of the last one behind, and the copy stops at the field's size, so a text of N or more
// characters ends up without a closing zero.
template <size_t N>
void putText(char (&field)[N], const char* text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text, std::min(std::strlen(text), N));
}

// Holds the handler, its protocols and the camera that answers them. A test writes a variable in a
// block, hands in the matching event with handle, lets time pass with step, and reads the results
// with the take methods, publishedIds and newLog. These reads take the entries out, so each check
// sees what came since the one before; settled throws away whatever is left between cases.
class CameraHandler : public accesstest::AccessWorld {
protected:
    void SetUp() override
    {
        AccessWorld::SetUp();
        if (HasFatalFailure())
            return;
        makeLink();
    }

    // The handler with both protocols as the CAN manager builds them, the counters a fresh
    // link starts with run out and the camera's lists settled (it has none).
    void makeLink()
    {
        // Users are released before what they use, since handler was built on unified and qmt, qmt
        // got link's pointer, and link was built on unified. The clip test calls this method for
        // each of its cases, so objects of the previous round may still be here.
        handler.reset();
        qmt.reset();
        link.reset();
        unified.reset();
        // Frames are copied into sent with their identifier, and request items into fresh, where
        // step picks them up. The clock callback reads now anew on each call, so moving now is
        // enough to make time pass for the protocol.
        unified = std::make_unique<UnifiedProtocol>(
            blocks(), "CAN",
            [this](unsigned message, const unsigned char* data, unsigned char length, bool extended) {
                sent.push_back({ UnifiedProtocol::canIdentifier(message, extended), extended,
                                 Bytes(data, data + length) });
            },
            [this](std::vector<unsigned char>& item, bool) { fresh.push_back(item); }, tablesDone, tableMask,
            [](int axis) { return axis; }, [](int) { return 3; }, [this] { return now; });
        link = std::make_unique<UnifiedCameraLink>(*unified);
        qmt = std::make_unique<QmtProtocol>(
            blocks(),
            [this](unsigned number, const unsigned char*, unsigned char, bool) { lensControlSent.push_back(number); },
            [](gen::Axis, float& position, float& speed) { position = speed = 0.0f; }, [](gen::Axis) { return 3; },
            link.get(), &tableMask, [this] { return now; });
        handler = std::make_unique<Camera>(blocks(), *unified, *qmt);
        // The camera introduces itself before the first tick. The steps then outlast the resend
        // counter by five ticks, so what the protocol repeats after a start has ended and does not
        // mix with a test's own frames.
        deliver(0x001, CameraInformation { .type = 3 }.bytes());
        steps(UnifiedProtocol::resendSteps + 5);
        ASSERT_EQ(unified->cameraListState(), 6) << "the camera's lists are settled";
        settled();
    }

    void TearDown() override
    {
        // Done by hand because the members would otherwise live until the fixture's destructor,
        // after the base's TearDown has run, although they were built on its blocks.
        handler.reset();
        qmt.reset();
        link.reset();
        unified.reset();
        AccessWorld::TearDown();
    }

    // The receive call takes the identifier with the message number shifted up by five bits, so
    // 0x420 is passed as 0x8400.
    void deliver(unsigned number, const Bytes& data) { unified->receive(number << 5, data.data(), unsigned(data.size()), 2, 0); }

    // One tick of the link; the camera answers the request items (it has no lists and no
    // clips) and reports its status.
    void step()
    {
        now += 16ms;
        unified->periodicStep();
        // Each new item is kept for the test before it is answered. 0x330 gets a 0 in 0x430, and
        // 0x370 a single 0 in 0x470, which is how the camera says it has no lists and no clips;
        // other requests stay unanswered.
        for (const Bytes& item : fresh) {
            items.push_back(item);
            // The first two bytes hold the item number in their upper eleven bits: 0x66 and 0x20
            // make 0x6620, and shifted right by 5 that is 0x331.
            const unsigned number = unsigned((item[0] << 8) | item[1]) >> 5;
            if (number == 0x330)
                deliver(0x430, u16(0));
            else if (number == 0x370)
                deliver(0x470, Bytes { 0 });
        }
        fresh.clear();
        deliver(0x420, status.bytes());
    }
    void steps(int count)
    {
        for (int i = 0; i < count; ++i)
            step();
    }
    void settled()
    {
        sent.clear();
        items.clear();
        lensControlSent.clear();
        published();
        newLog();
    }

    bool handle(uint32_t id) { return handler->handleEvent(int(id)); }
    // Handles the event as the program does: what the handler posts comes back from the
    // broker and is handled in turn (it subscribes its own variables). Returns every id
    // posted on the way.
    std::vector<uint32_t> handleWithEchoes(uint32_t id)
    {
        EXPECT_TRUE(handle(id));
        std::vector<uint32_t> all;
        // The first empty round ends the loop, as with a custom speed: round 0 collects and
        // handles the selection's event, round 1 finds nothing. The limit of five stops events
        // that keep causing each other from running forever.
        for (int round = 0; round < 5; ++round) {
            const std::vector<uint32_t> ids = publishedIds();
            if (ids.empty())
                break;
            all.insert(all.end(), ids.begin(), ids.end());
            // An echo's answer is not checked, since an id the handler posts need not be one it
            // has a row for; 122, posted by clearLensData, is one it refuses.
            for (uint32_t echo : ids)
                handle(echo);
        }
        return all;
    }

    // Splits sent: the data of the command frames is returned in sending order, and the other
    // frames stay for countFrames or a later look.
    std::vector<Bytes> takeCommands()
    {
        std::vector<Bytes> commands;
        std::vector<Frame> rest;
        for (Frame& frame : sent) {
            if (frame.number() == UnifiedProtocol::commandMessage)
                commands.push_back(frame.data);
            else
                rest.push_back(frame);
        }
        sent = rest;
        return commands;
    }
    int countFrames(unsigned number) const
    {
        return int(std::count_if(sent.begin(), sent.end(), [number](const Frame& f) { return f.number() == number; }));
    }
    // The data of the request items handed over, by item number; the rest stays.
    std::vector<Bytes> takeItems(unsigned number)
    {
        std::vector<Bytes> taken;
        std::vector<Bytes> rest;
        for (Bytes& item : items) {
            if ((unsigned((item[0] << 8) | item[1]) >> 5) == number)
                taken.emplace_back(item.begin() + 2, item.end());
            else
                rest.push_back(item);
        }
        items = rest;
        return taken;
    }

    gen::MemGuiLocal& guiLocal() { return *static_cast<gen::MemGuiLocal*>(guiLocalBlock->data()); }

    // The only clock the protocols are given. It starts an hour after the clock's zero point and
    // moves only where step or a test adds to it.
    std::chrono::steady_clock::time_point now { std::chrono::steady_clock::time_point() + 1h };
    bool tablesDone { false };
    int tableMask { 0 };
    // The camera's side of the state: tests set a field here and the next step reports it.
    ControllerStatus status;
    std::vector<Frame> sent;
    // Items of the current tick only; step moves them to items and empties this, so an item is
    // answered once.
    std::vector<Bytes> fresh;
    std::vector<Bytes> items;
    std::vector<unsigned> lensControlSent;
    std::unique_ptr<UnifiedProtocol> unified;
    std::unique_ptr<UnifiedCameraLink> link;
    std::unique_ptr<QmtProtocol> qmt;
    std::unique_ptr<Camera> handler;
};

// ---- The table -------------------------------------------------------------------------------

TEST_F(CameraHandler, EveryRowIsTakenAndNoOtherEvent)
{
    const uint32_t rows[] = {
        59,  60,  61,  68,  78,  121, 123, 409, 665, 717, 722, 723, 725, 726, 732, 733, 751, 752, 754, 757, 760,
        761, 792, 794, 797, 799, 801, 803, 804, 805, 806, 807, 808, 811, 839, 850, 851, 855, 856, 857, 1231,
    };
    for (uint32_t id : rows)
        EXPECT_TRUE(handle(id)) << id;
    // Gaps between the rows above and ids just outside them, for instance 724 between 723 and 725,
    // or 1230 and 1232 around 1231. 0 and 5000 try both ends.
    for (uint32_t id : { 0u, 5u, 58u, 62u, 79u, 122u, 724u, 753u, 793u, 802u, 809u, 840u, 858u, 1230u, 1232u, 1328u,
                         5000u })
        EXPECT_FALSE(handle(id)) << id;
    EXPECT_FALSE(handler->handleEvent(-1));
}

// ---- Custom values and list selections --------------------------------------------------------

TEST_F(CameraHandler, CustomValueSentAndTheListSelectionSetToNone)
{
    struct Case {
        const char* name;
        uint32_t event;
        std::function<void(gen::MemCamera&)> write;
        int32_t gen::MemCamera::*selection;
        uint32_t selectionEvent;
        unsigned item;
        Bytes value;
        const char* log;
    };
    // The value sent is scaled by kind: fps times 1000 in three bytes, shutter times 10, exposure
    // time unchanged. The log texts show the unscaled value, with three decimals for the speed and
    // one for the shutter.
    const Case cases[] = {
        { "speed", gen::VarCamSpeedCustomSetChanged, [](gen::MemCamera& c) { c.CamSpeedCustomSet = 25.0f; },
          &gen::MemCamera::CamSpeedSet, gen::VarCamSpeedSetChanged, speedItem, u24(25000),
          "Camera custom speed set to: 25.000fps" },
        { "shutter", gen::VarCamShutterCustomSetChanged, [](gen::MemCamera& c) { c.CamShutterCustomSet = 172.8f; },
          &gen::MemCamera::CamShutterSet, gen::VarCamShutterSetChanged, shutterItem, u16(1728),
          "Camera custom shutter set to: 172.8" },
        { "exposure time", gen::VarCamExposureTimeCustomSetChanged,
          [](gen::MemCamera& c) { c.CamExposureTimeCustomSet = 333; }, &gen::MemCamera::CamExposureTimeSet,
          gen::VarCamExposureTimeSetChanged, exposureTimeItem, u16(333), "Camera custom exposure time set to: 333" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.write(*camera);
        camera->*c.selection = 2;
        // The selection's own event comes back and sends nothing more.
        EXPECT_THAT(handleWithEchoes(c.event), ElementsAre(c.selectionEvent));
        EXPECT_EQ(camera->*c.selection, -1);
        EXPECT_THAT(newLog(), HasSubstr(c.log));
        steps(8);
        EXPECT_THAT(takeItems(c.item), ElementsAre(c.value));
        EXPECT_THAT(items, IsEmpty());

        // Already without a selection: sent again, nothing posted.
        EXPECT_THAT(handleWithEchoes(c.event), IsEmpty());
        steps(8);
        EXPECT_THAT(takeItems(c.item), ElementsAre(c.value));
        settled();
    }
}

TEST_F(CameraHandler, ListSelectionRequestedWhenThereIsOneAndLoggedWhenTaken)
{
    putText(camera->CamNdFilterList[1].CamNdFilter, "ND 0.6");
    putText(camera->CamExposureIndexList[1].CamExposureIndex, "ISO 800");
    camera->CamSpeedList[1].CamSpeed = 23.976f;
    camera->CamShutterList[1].CamShutter = 172.8f;
    camera->CamExposureTimeList[1].CamExposureTime = 50;
    struct Case {
        const char* name;
        uint32_t event;
        int32_t gen::MemCamera::*selection;
        const char* log;
        // The camera has not sent this list: the request ends in the protocol's warning.
        const char* warning;
    };
    const Case cases[] = {
        { "speed", gen::VarCamSpeedSetChanged, &gen::MemCamera::CamSpeedSet, "Camera speed set to: 23.976fps",
          "out of range: Speed list" },
        { "shutter", gen::VarCamShutterSetChanged, &gen::MemCamera::CamShutterSet, "Camera shutter set to: 172.8",
          "out of range: Shutter list" },
        { "ND filter", gen::VarCamNdFilterSetChanged, &gen::MemCamera::CamNdFilterSet,
          "Camera Nd filter set to: ND 0.6", "out of range: ND Filter list" },
        { "exposure index", gen::VarCamExposureIndexSetChanged, &gen::MemCamera::CamExposureIndexSet,
          "Camera exposure index set to: ISO 800", "out of range" },
        { "exposure time", gen::VarCamExposureTimeSetChanged, &gen::MemCamera::CamExposureTimeSet,
          "Camera exposure time set to: 50", "out of range" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        camera->*c.selection = -1;
        EXPECT_TRUE(handle(c.event));
        steps(6);
        EXPECT_THAT(newLog(), AllOf(Not(HasSubstr("Camera")), Not(HasSubstr("out of range"))))
            << "no selection: nothing asked, nothing logged";

        camera->*c.selection = 1;
        // Once refused, the request is gone: the handler leaves the selection at 1 but does not
        // come back to it, and only a new event, handed in after the busy time has passed, asks
        // again.
        unified->addCameraSettingBusy(1);
        EXPECT_TRUE(handle(c.event));
        EXPECT_THAT(newLog(), Not(HasSubstr("Camera"))) << "refused while the camera is busy: not logged";
        EXPECT_EQ(camera->*c.selection, 1);
        steps(6);
        EXPECT_THAT(newLog(), Not(HasSubstr("out of range"))) << "nor retried";

        EXPECT_TRUE(handle(c.event));
        const std::string log = newLog();
        EXPECT_THAT(log, HasSubstr(c.log));
        steps(6);
        EXPECT_THAT(newLog(), HasSubstr(c.warning)) << "the request reached the protocol";
        EXPECT_THAT(publishedIds(), IsEmpty());
        camera->*c.selection = -1;
        settled();
    }
}

TEST_F(CameraHandler, SelectionPastTheListIsAskedForButNotReadFromTheBlock)
{
    // The list ends long before this index. Using it to read the speed for the log would leave the
    // block, so the handler skips the log and lets the protocol judge the index.
    camera->CamSpeedSet = 5000000;
    EXPECT_TRUE(handle(gen::VarCamSpeedSetChanged));
    EXPECT_THAT(newLog(), Not(HasSubstr("Camera speed set to")));
    steps(6);
    EXPECT_THAT(newLog(), HasSubstr("out of range: Speed list"));
}

TEST_F(CameraHandler, UserSetupSelectionSendsItsLabel)
{
    camera->CamUserSetupListSize = 2;
    putText(camera->CamUserSetupList[1].CamUserSetupLabel, "Night");
    camera->CamUserSetupSet = -1;
    EXPECT_TRUE(handle(gen::VarCamUserSetupSetChanged));
    steps(8);
    EXPECT_THAT(items, IsEmpty());
    camera->CamUserSetupSet = 1;
    EXPECT_TRUE(handle(gen::VarCamUserSetupSetChanged));
    steps(8);
    EXPECT_THAT(takeItems(userSetupItem), ElementsAre(Bytes { 'N', 'i', 'g', 'h', 't', 0 }));
    EXPECT_EQ(newLog().find("Camera"), std::string::npos) << "nothing logged";
}

// Adds a list of three white balances. Entry 0 carries the label Custom, which goes out with a
// custom value; entries 0 and 1 share 3200 K and differ in tint and label.
class WhiteBalance : public CameraHandler {
protected:
    void SetUp() override
    {
        CameraHandler::SetUp();
        camera->CamWhiteBalanceListSize = 3;
        const struct {
            int32_t kelvin;
            float tint;
            const char* label;
        } entries[] = { { 3200, 0.0f, "Custom" }, { 3200, -1.0f, "Tungsten" }, { 5600, 2.0f, "Day" } };
        for (size_t i = 0; i < std::size(entries); ++i) {
            camera->CamWhiteBalanceList[i].CamWhiteBalance = entries[i].kelvin;
            camera->CamWhiteBalanceList[i].CamWhiteBalanceTint = entries[i].tint;
            putText(camera->CamWhiteBalanceList[i].CamWhiteBalanceLabel, entries[i].label);
        }
    }
};

TEST_F(WhiteBalance, ListChoiceClearsTheCustomWhiteBalanceAlsoWhenRefused)
{
    struct Case {
        const char* name;
        bool busy;
        const char* log;
        std::vector<Bytes> items;
    };
    const Case cases[] = {
        { "taken", false, "Camera white balance set to: 5600 - 2.0 CC",
          { join({ u16(5600), Bytes { 2 }, Bytes { 'D', 'a', 'y', 0 } }) } },
        { "refused", true, nullptr, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        persistent->CamWhiteBalanceCustomSet = 4300;
        persistent->CamWhiteBalanceCustomTintSet = 1.5f;
        camera->CamWhiteBalanceSet = 2;
        if (c.busy)
            unified->addCameraSettingBusy(1);
        EXPECT_TRUE(handle(gen::VarCamWhiteBalanceSetChanged));
        // A list choice and a custom value exclude each other, so the handler resets kelvin to 0
        // and tint to -2000, and posts them in this order, whether or not the protocol takes the
        // request.
        EXPECT_THAT(publishedIds(),
                    ElementsAre(gen::VarCamWhiteBalanceCustomSetChanged, gen::VarCamWhiteBalanceCustomTintSetChanged));
        EXPECT_EQ(persistent->CamWhiteBalanceCustomSet, 0);
        EXPECT_EQ(persistent->CamWhiteBalanceCustomTintSet, -2000.0f);
        const std::string log = newLog();
        if (c.log)
            EXPECT_THAT(log, HasSubstr(c.log));
        else
            EXPECT_THAT(log, Not(HasSubstr("Camera white balance set to")));
        steps(8);
        EXPECT_EQ(takeItems(whiteBalanceItem), c.items);
        EXPECT_EQ(camera->CamWhiteBalanceSet, 2);

        // Cleared already: nothing posted.
        EXPECT_TRUE(handle(gen::VarCamWhiteBalanceSetChanged));
        EXPECT_THAT(publishedIds(), IsEmpty());
        steps(8);
        settled();
    }

    camera->CamWhiteBalanceSet = -1;
    persistent->CamWhiteBalanceCustomSet = 4300;
    EXPECT_TRUE(handle(gen::VarCamWhiteBalanceSetChanged));
    EXPECT_THAT(publishedIds(), IsEmpty()) << "no list choice: the custom white balance stays";
    EXPECT_EQ(persistent->CamWhiteBalanceCustomSet, 4300);
}

TEST_F(WhiteBalance, CustomWhiteBalanceOnlyWhenSet)
{
    struct Case {
        int32_t kelvin;
        float tint;
    };
    // 0 and -2000 are the edges: kelvin has to be above the first and tint above the second.
    // Otherwise the events change nothing, which is why the chosen entry 2 must survive.
    for (const Case& c : { Case { 0, 1.0f }, Case { -100, 1.0f }, Case { 4300, -2000.0f }, Case { 4300, -2500.0f } }) {
        SCOPED_TRACE(testing::Message() << c.kelvin << " K, " << c.tint << " CC");
        persistent->CamWhiteBalanceCustomSet = c.kelvin;
        persistent->CamWhiteBalanceCustomTintSet = c.tint;
        camera->CamWhiteBalanceSet = 2;
        for (uint32_t id : { gen::VarCamWhiteBalanceCustomSetChanged, gen::VarCamWhiteBalanceCustomTintSetChanged })
            EXPECT_TRUE(handle(id));
        steps(8);
        EXPECT_THAT(items, IsEmpty());
        EXPECT_THAT(publishedIds(), IsEmpty());
        EXPECT_EQ(camera->CamWhiteBalanceSet, 2);
        EXPECT_THAT(newLog(), Not(HasSubstr("Camera")));
    }

    persistent->CamWhiteBalanceCustomSet = 4300;
    persistent->CamWhiteBalanceCustomTintSet = 1.5f;
    EXPECT_TRUE(handle(gen::VarCamWhiteBalanceCustomSetChanged));
    EXPECT_THAT(newLog(), HasSubstr("Camera custom white balance set to: 4300 - 1.5 CC"));
    EXPECT_EQ(camera->CamWhiteBalanceSet, 0) << "the custom value is entry 0";
    EXPECT_THAT(publishedIds(), Contains(gen::VarCamWhiteBalanceSetChanged));
    steps(8);
    // The data is 2 + 1 + 7 bytes: kelvin, tint, and Custom with its zero. The first item takes
    // eight, up to the o, and the second brings the last two. The log above keeps 1.5 where the
    // item has 2.
    EXPECT_THAT(takeItems(whiteBalanceItem),
                ElementsAre(join({ u16(4300), Bytes { 2 }, Bytes { 'C', 'u', 's', 't', 'o' } }), Bytes { 'm', 0 }));

    // The tint's event with entry 0 already chosen: sent, the selection not posted again.
    EXPECT_TRUE(handle(gen::VarCamWhiteBalanceCustomTintSetChanged));
    EXPECT_THAT(publishedIds(), Not(Contains(gen::VarCamWhiteBalanceSetChanged)));
}

// ---- Commands the camera receives ------------------------------------------------------------

TEST_F(CameraHandler, SdiToggleSendsTheOppositeOfTheCameraStateAndIsTaken)
{
    struct Case {
        const char* name;
        uint32_t event;
        uint8_t gen::MemCamera::*toggle;
        uint8_t function;
    };
    // The first command byte is the function number, the second the state asked for. The camera
    // does not report any of these as on at the start, so each toggle asks for 1.
    const Case cases[] = {
        { "peaking", gen::VarCamSDIPeakingToggleChanged, &gen::MemCamera::CamSDIPeakingToggle, 1 },
        { "surround view", gen::VarCamSDISurroundViewToggleChanged, &gen::MemCamera::CamSDISurroundViewToggle, 2 },
        { "exposure tool", gen::VarCamSDIExposureToolToggleChanged, &gen::MemCamera::CamSDIExposureToolToggle, 3 },
        { "frame lines", gen::VarCamSDIFramelinesToggleChanged, &gen::MemCamera::CamSDIFramelinesToggle, 5 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        camera->*c.toggle = 1;
        // The handler sets the flag back to 0 and posts it. The echo then finds a clear flag,
        // which is why the toggle does not switch twice.
        EXPECT_THAT(handleWithEchoes(c.event), ElementsAre(c.event));
        EXPECT_EQ(camera->*c.toggle, 0);
        // A command is repeated once per tick, so three steps give three equal frames; the steps
        // after that use up the remaining repeats before the next check.
        steps(3);
        EXPECT_EQ(takeCommands(), (std::vector<Bytes>(3, Bytes { c.function, 1 })));
        steps(UnifiedProtocol::commandRepeats);
        settled();

        // A clear toggle asks for nothing, whatever the camera shows.
        EXPECT_TRUE(handle(c.event));
        steps(3);
        EXPECT_THAT(takeCommands(), IsEmpty());
    }

    // The camera shows peaking; the toggle turns it off.
    status.peaking = true;
    // The status frame of a step has to reach the block first, since the handler picks the
    // opposite of what the block says the camera shows.
    steps(2);
    ASSERT_EQ(camera->CamSDIPeaking, 1);
    settled();
    camera->CamSDIPeakingToggle = 1;
    EXPECT_TRUE(handle(gen::VarCamSDIPeakingToggleChanged));
    steps(2);
    EXPECT_EQ(takeCommands(), (std::vector<Bytes>(2, Bytes { 1, 0 })));
}

TEST_F(CameraHandler, ValuesPassedOnAsCommands)
{
    struct Case {
        const char* name;
        uint32_t event;
        std::function<void()> write;
        Bytes command;
    };
    // The variables lie in different blocks, so each case brings its own write. Function 18 is
    // shared: a 1 in the third byte goes with the playback mode and a 4 with the playback speed.
    const Case cases[] = {
        { "status info", gen::VarCamSDIStatusInfoSetChanged,
          [this] { camera->CamSDIStatusInfoSet = gen::SDIStatusInfo::Safe; }, Bytes { 4, 2 } },
        { "focus tracking", gen::VarFocusTrackingActiveChanged, [this] { dynamic->FocusTrackingActive = 1; },
          Bytes { 11, 1 } },
        { "playback mode", gen::VarPlaybackModeActiveChanged, [this] { guiLocal().PlaybackModeActive = 1; },
          Bytes { 18, 2, 1, 1 } },
        { "clip playback speed", gen::VarCamClipPlaybackSpeedChanged,
          [this] { camera->CamClipPlaybackSpeed = gen::PlaybackSpeed::normal; }, Bytes { 18, 2, 4, 1 } },
        { "high-speed mode", gen::VarCamHighSpeedModeSetChanged, [this] { camera->CamHighSpeedModeSet = 1; },
          Bytes { 10, 1 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.write();
        EXPECT_TRUE(handle(c.event));
        steps(1);
        const std::vector<Bytes> commands = takeCommands();
        ASSERT_FALSE(commands.empty());
        EXPECT_EQ(commands[0], c.command);
        steps(3 * UnifiedProtocol::commandRepeats);
        settled();
    }

    // Without the handler the high-speed mode goes back to the camera's.
    camera->CamHighSpeedModeSet = 1;
    // The event is not handed in this time; only the protocol's own steps run, and they write the
    // 0 back.
    steps(3);
    EXPECT_THAT(takeCommands(), IsEmpty());
    EXPECT_EQ(camera->CamHighSpeedModeSet, 0);
}

TEST_F(CameraHandler, UserButtonsSentAsTheyStandAndLeftAsTheyAre)
{
    struct Case {
        int button;
        bool pressed;
        Bytes command;
    };
    // Buttons 1 to 3 each have a function, 12 to 14, with the state behind it. The later ones
    // tried here share function 17 and pack button times 16 plus state into one byte, so button 4
    // pressed is 65 and button 6 released is 96.
    const Case cases[] = {
        { 1, true, { 12, 1 } }, { 3, false, { 14, 0 } }, { 2, false, { 13, 0 } },
        { 4, true, { 17, 4 * 16 + 1 } }, { 6, false, { 17, 6 * 16 } },
    };
    // Relies on the button variables lying side by side, one byte each, and on their events
    // counting up in the same order: button 4 is buttons[3] and the first button's event plus 3.
    uint8_t* buttons = &camera->CamUserButton1Set;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        buttons[c.button - 1] = c.pressed ? 1 : 0;
        EXPECT_TRUE(handle(gen::VarCamUserButton1SetChanged + uint32_t(c.button - 1)));
        steps(1);
        EXPECT_THAT(takeCommands(), ElementsAre(c.command));
        EXPECT_EQ(buttons[c.button - 1], c.pressed ? 1 : 0);
        EXPECT_THAT(publishedIds(), IsEmpty());
        steps(UnifiedProtocol::commandRepeats);
        settled();
    }
}

TEST_F(CameraHandler, RecordButtonTogglesRecordingOnceAndIsTaken)
{
    dynamic->RecButtonPressed = 1;
    EXPECT_THAT(handleWithEchoes(gen::VarRecButtonPressedChanged), ElementsAre(gen::VarRecButtonPressedChanged));
    EXPECT_EQ(dynamic->RecButtonPressed, 0);
    // No step has run, so the message leaves while the event is handled. Exactly one entry also
    // shows that the echo, with the flag at 0, did not toggle recording back.
    EXPECT_THAT(lensControlSent, ElementsAre(QmtProtocol::runStopMessage));
    EXPECT_THAT(newLog(), HasSubstr("REC Button pressed"));
}

TEST_F(CameraHandler, PremarkedValueSentWhileTheFocusMotorIsPresent)
{
    for (uint32_t id :
         { gen::VarPreMarkedRingMeterChanged, gen::VarPreMarkedRingFeetChanged, gen::VarPreMarkedRingInchChanged }) {
        SCOPED_TRACE(id);
        // The value is first handed in while the motor is absent, and 25 steps bring no frame. The
        // event is then handed in again with the motor present, and 20 frames follow within the
        // same number of steps.
        motors->FocusMotor.State = gen::MotorStatus::Absent;
        EXPECT_TRUE(handle(id));
        steps(25);
        EXPECT_EQ(countFrames(UnifiedProtocol::premarkedMessage), 0);
        motors->FocusMotor.State = gen::MotorStatus::Present;
        EXPECT_TRUE(handle(id));
        steps(25);
        EXPECT_EQ(countFrames(UnifiedProtocol::premarkedMessage), 20);
        settled();
    }
}

TEST_F(CameraHandler, UnitChangesRecomputeTheDisplayConversion)
{
    persistent->DisplayUnit = gen::DisplayUnit::Feet;
    camera->CamUnit = gen::LenUnit::Meter;
    EXPECT_TRUE(handle(gen::VarDisplayUnitChanged));
    EXPECT_EQ(dynamic->DisplayUnitConversion, gen::DisplayUnitConversion::M2Ft);
    persistent->DisplayUnit = gen::DisplayUnit::Meter;
    // Only the camera unit's event is handed in although both units changed, so the conversion has
    // to be worked out from both variables, not just from the one the event names.
    camera->CamUnit = gen::LenUnit::Feet;
    EXPECT_TRUE(handle(gen::VarCamUnitChanged));
    EXPECT_EQ(dynamic->DisplayUnitConversion, gen::DisplayUnitConversion::Ft2M);
}

// ---- Clips -----------------------------------------------------------------------------------

TEST_F(CameraHandler, ClipSendOnlyForAClipInsideItsList)
{
    struct Case {
        int32_t list;
        int32_t clip;
        bool logged;
        bool sent;
    };
    // List 0 has four clips and list 1 two. Clip 3 is the last of list 0 and 4 is past it; clip 2
    // would fit list 0 but not list 1, so the size of the chosen list must count. List 2 does not
    // exist and -1 is no list, yet both are logged; only a clip of -1 ends before the log.
    const Case cases[] = {
        { 0, 3, true, true },  { 0, 4, true, false }, { 1, 1, true, true },   { 1, 2, true, false },
        { 2, 0, true, false }, { 0, -1, false, false }, { -1, 0, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "list " << c.list << ", clip " << c.clip);
        // A fresh link each time: the camera answers no clip send, and the link retries.
        makeLink();
        camera->CamClipList0Size = 4;
        camera->CamClipList1Size = 2;
        camera->CamClipListSet = c.list;
        camera->CamClipListClipSet = c.clip;
        camera->CamClipListSendClipSet = 1;
        EXPECT_TRUE(handle(gen::VarCamClipListSendClipSetChanged));
        EXPECT_EQ(camera->CamClipListSendClipSet, 0);
        EXPECT_THAT(publishedIds(), IsEmpty()) << "set back without its event";
        const std::string log = newLog();
        EXPECT_EQ(log.find("Playback mode, cliplist (" + std::to_string(c.list) + ") clip set to: "
                           + std::to_string(c.clip))
                      != std::string::npos,
                  c.logged)
            << log;
        // The send is looked for after the clip timer has run, so the clock is moved on and the
        // timer stepped by hand. State 11 is taken as the sign that the clip was sent.
        now += 250ms;
        unified->stepClipTimer();
        EXPECT_EQ(unified->clipListState() == 11, c.sent);
    }
}

TEST_F(CameraHandler, ClipPlayAfterATouchOnlyForTheActiveClip)
{
    struct Case {
        int32_t clip;
        bool touch;
        int32_t active;
        bool plays;
    };
    // Without a touch the chosen clip plays even if another is active. After a touch it plays only
    // if it is the active one, 2 and 2 but not 2 and 5. A chosen clip of -1 plays nothing, even
    // though it equals the active one.
    const Case cases[] = {
        { 2, false, 5, true }, { 2, true, 2, true }, { 2, true, 5, false }, { -1, false, -1, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "clip " << c.clip << (c.touch ? " touched" : "") << ", active " << c.active);
        camera->CamClipListClipSet = c.clip;
        camera->CamClipListClipAct = c.active;
        guiLocal().ClipListSelectionWasTouch = c.touch ? 1 : 0;
        camera->CamClipPlay = 1;
        EXPECT_THAT(handleWithEchoes(gen::VarCamClipPlayChanged), ElementsAre(gen::VarCamClipPlayChanged));
        EXPECT_EQ(camera->CamClipPlay, 0);
        EXPECT_EQ(newLog().find("Playback start/stop pressed") != std::string::npos, c.plays);
        steps(1);
        const std::vector<Bytes> commands = takeCommands();
        EXPECT_EQ(!commands.empty() && commands[0] == (Bytes { 18, 2, 2, 1 }), c.plays);
        steps(3 * UnifiedProtocol::commandRepeats);
        settled();
    }
}

TEST_F(CameraHandler, ClipSelectionAndStopRequestsAreTaken)
{
    struct Case {
        const char* name;
        uint32_t event;
        uint8_t gen::MemCamera::*flag;
        bool playing;
        Bytes command;
    };
    // Previous and next differ in the last byte only, 255 being -1 in one byte. Stopping sends the
    // same start/stop command as play, so it is asked for only while a clip is playing.
    const Case cases[] = {
        { "previous", gen::VarCamClipSelectPreviousChanged, &gen::MemCamera::CamClipSelectPrevious, false,
          { 18, 2, 3, 255 } },
        { "next", gen::VarCamClipSelectNextChanged, &gen::MemCamera::CamClipSelectNext, false, { 18, 2, 3, 1 } },
        { "stop while playing", gen::VarCamClipListPlaybackStopChanged, &gen::MemCamera::CamClipListPlaybackStop, true,
          { 18, 2, 2, 1 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        camera->CamClipPlayStatus = c.playing ? 1 : 0;
        camera->*c.flag = 1;
        EXPECT_THAT(handleWithEchoes(c.event), ElementsAre(c.event));
        EXPECT_EQ(camera->*c.flag, 0);
        steps(1);
        EXPECT_THAT(takeCommands(), ElementsAre(c.command));
        steps(3 * UnifiedProtocol::commandRepeats);
        settled();

        EXPECT_TRUE(handle(c.event));
        steps(1);
        EXPECT_THAT(takeCommands(), IsEmpty()) << "a clear flag asks for nothing";
    }

    // Stop while nothing plays: no camera function.
    camera->CamClipPlayStatus = 0;
    camera->CamClipListPlaybackStop = 1;
    EXPECT_TRUE(handle(gen::VarCamClipListPlaybackStopChanged));
    EXPECT_EQ(camera->CamClipListPlaybackStop, 0);
    steps(1);
    EXPECT_THAT(takeCommands(), IsEmpty());
}

// ---- Lens file and lens data ------------------------------------------------------------------

TEST_F(CameraHandler, LensFileSentOnlyWithASize)
{
    for (uint32_t id : { gen::VarLoadLensFileNameChanged, gen::VarLoadLensFileSizeChanged }) {
        SCOPED_TRACE(id);
        // Name and size come as two separate events. A size of 0 means there is no file to send
        // and must leave the container at 0; whichever event is handled with a size present moves
        // it on.
        lens->LoadLensFileSize = 0;
        EXPECT_TRUE(handle(id));
        EXPECT_EQ(unified->containerState(), 0);
        lens->LoadLensFileSize = 100;
        EXPECT_TRUE(handle(id));
        EXPECT_NE(unified->containerState(), 0);
        // Puts the container back to 0, which the next event's first check expects.
        unified->setLensFileRequest(0);
    }
}

// Fills the lens data with values other than the cleared ones, so that each reset shows and the
// events posted on a change are due, and checks the state after a clearing.
class LensData : public CameraHandler {
protected:
    // Every lens-data variable holding something.
    void fill()
    {
        putText(lens->ActivateLensFileName, "active.tab");
        putText(lens->LoadLensFileName, "load.tab");
        putText(lens->LensFileSave, "save.tab");
        lens->LoadLensFileSize = 4096;
        std::memset(lens->LoadLensFile, 0x5A, sizeof lens->LoadLensFile);
        for (gen::LensTable* table :
             { &lens->LensTableFocusMeter, &lens->LensTableFocusImperial, &lens->LensTableIris, &lens->LensTableZoom }) {
            table->TableActive = 1;
            table->LensTableValueListSize = 12;
        }
        std::memset(&lens->LensTableDescription, 0x11, sizeof lens->LensTableDescription);
        dynamic->FocalLength = 50;
        lens->LensZoomMaxValue = 100.0f;
        lens->LensZoomMinValue = 20.0f;
        camera->CamFocalLengthRaw = 51.0f;
        camera->CamFocalLength = 50.0f;
        for (uint8_t* raw : { lens->LensTableFocusMeterRaw, lens->LensTableFocusImperialRaw, lens->LensTableIrisRaw,
                              lens->LensTableZoomRaw, lens->LensTableDescriptionRaw })
            std::memset(raw, 0x33, 512);
        for (int32_t* size : { &lens->LensTableFocusMeterRawSize, &lens->LensTableFocusImperialRawSize,
                               &lens->LensTableIrisRawSize, &lens->LensTableZoomRawSize,
                               &lens->LensTableDescriptionRawSize })
            *size = 300;
        lensProgramming->LensProgrammingBrand = gen::LensBrand(4);
        putText(lensProgramming->LensProgrammingType, "Prime");
        putText(lensProgramming->LensProgrammingSerialNumber, "SN42");
        lensProgramming->LensProgrammingUnit = gen::LenUnit::Feet;
        putText(lensProgramming->LensProgrammingBrandTemp_Local, "Brand");
        lensProgramming->LensProgrammingAxisStage = 3;
        lensProgramming->LensProgrammingFocalLength = gen::FocalLength(5);
        lensProgramming->LensProgrammingFocalLength_Local = 35;
        lensProgramming->LensProgrammingActiveAxis = gen::SteeringAxis::Focus;
    }

    // The cleared state is not zero throughout: brand and axis stage go to 1, the unit to metres
    // and the active axis to none.
    void expectCleared()
    {
        EXPECT_EQ(lensBlock->text(offsetof(gen::MemLens, ActivateLensFileName), 256), "");
        EXPECT_EQ(lensBlock->text(offsetof(gen::MemLens, LoadLensFileName), 256), "");
        EXPECT_EQ(lensBlock->text(offsetof(gen::MemLens, LensFileSave), 29), "");
        EXPECT_EQ(lens->LoadLensFileSize, 0);
        EXPECT_TRUE(std::all_of(std::begin(lens->LoadLensFile), std::end(lens->LoadLensFile), [](uint8_t b) { return b == 0; }));
        // The whole struct is compared byte for byte with an empty one, so the table's entries
        // must be cleared too and not just its flag and size.
        static const gen::LensTable emptyTable {};
        for (const gen::LensTable* table :
             { &lens->LensTableFocusMeter, &lens->LensTableFocusImperial, &lens->LensTableIris, &lens->LensTableZoom })
            EXPECT_EQ(std::memcmp(table, &emptyTable, sizeof emptyTable), 0);
        static const gen::LensDescTable emptyDescription {};
        EXPECT_EQ(std::memcmp(&lens->LensTableDescription, &emptyDescription, sizeof emptyDescription), 0);
        EXPECT_EQ(dynamic->FocalLength, 0);
        EXPECT_EQ(lens->LensZoomMaxValue, 0.0f);
        EXPECT_EQ(lens->LensZoomMinValue, 0.0f);
        EXPECT_EQ(camera->CamFocalLengthRaw, 0.0f);
        EXPECT_EQ(camera->CamFocalLength, 0.0f);
        // The raw tables are read from a copy of the block by offset and length. fill wrote 0x33
        // into them, so a byte left over anywhere in the checked ranges fails the test.
        const std::vector<uint8_t> after = lensBlock->snapshot();
        for (auto [offset, bytes] : { std::pair { offsetof(gen::MemLens, LensTableFocusMeterRaw), size_t(1024) },
                                      { offsetof(gen::MemLens, LensTableIrisRaw), size_t(512) },
                                      { offsetof(gen::MemLens, LensTableDescriptionRaw), size_t(512) } })
            EXPECT_TRUE(std::all_of(after.begin() + long(offset), after.begin() + long(offset + bytes),
                                    [](uint8_t b) { return b == 0; }));
        EXPECT_EQ(lens->LensTableZoomRawSize, 0);
        EXPECT_EQ(lens->LensTableDescriptionRawSize, 0);
        EXPECT_EQ(lensProgramming->LensProgrammingBrand, gen::LensBrand(1));
        EXPECT_EQ(lensProgrammingBlock->text(offsetof(gen::MemLensProgramming, LensProgrammingType), 20), "");
        EXPECT_EQ(lensProgrammingBlock->text(offsetof(gen::MemLensProgramming, LensProgrammingSerialNumber), 32), "");
        EXPECT_EQ(lensProgramming->LensProgrammingUnit, gen::LenUnit::Meter);
        EXPECT_EQ(lensProgrammingBlock->text(offsetof(gen::MemLensProgramming, LensProgrammingBrandTemp_Local), 20), "");
        EXPECT_EQ(lensProgramming->LensProgrammingAxisStage, 1);
        EXPECT_EQ(lensProgramming->LensProgrammingFocalLength, gen::FocalLength(0));
        EXPECT_EQ(lensProgramming->LensProgrammingFocalLength_Local, 0);
        EXPECT_EQ(lensProgramming->LensProgrammingActiveAxis, gen::SteeringAxis::None);
    }
};

TEST_F(LensData, ClearedInItsOrderAndOnlyTheUnconditionalEventsTheSecondTime)
{
    fill();
    handler->clearLensData();
    // The sequence is part of what is tested. Of its 33 events 27 are posted because a value
    // changed; the other six come on the second clearing too. From 862 on to 869 the events go in
    // pairs, the even id before the odd one below it.
    EXPECT_THAT(publishedIds(), ElementsAre(120, 123, 121, 1227, 122, 126, 127, 128, 129, 130, 112, 125, 124, 748, 862,
                                            861, 864, 863, 866, 865, 868, 867, 870, 869, 1189, 1191, 1194, 1197, 1190,
                                            1198, 1192, 1193, 1213));
    expectCleared();

    handler->clearLensData();
    // The values are at rest now, so 122 and the odd ids from 861 to 869 remain, the ones posted
    // even though nothing changed.
    EXPECT_THAT(publishedIds(), ElementsAre(122, 861, 863, 865, 867, 869));
    expectCleared();
}

TEST_F(LensData, ClearRequestStartsLensProgrammingAndClears)
{
    fill();
    // The event alone does nothing while the flag is 0: the size of 4096 from fill stays and no
    // command goes out.
    lens->LensClearMvr = 0;
    EXPECT_TRUE(handle(gen::VarLensClearMvrChanged));
    EXPECT_THAT(publishedIds(), IsEmpty());
    steps(1);
    EXPECT_THAT(takeCommands(), IsEmpty());
    EXPECT_EQ(lens->LoadLensFileSize, 4096);

    lens->LensClearMvr = 1;
    EXPECT_TRUE(handle(gen::VarLensClearMvrChanged));
    const std::vector<uint32_t> ids = publishedIds();
    ASSERT_FALSE(ids.empty());
    // The flag's own event comes last, so whoever sees it can count on the lens data being clear.
    EXPECT_EQ(ids.front(), gen::VarActivateLensFileNameChanged);
    EXPECT_EQ(ids.back(), gen::VarLensClearMvrChanged) << "taken after the clearing";
    EXPECT_EQ(lens->LensClearMvr, 0);
    expectCleared();
    steps(1);
    EXPECT_THAT(takeCommands(), ElementsAre(Bytes { 15, 1 }));
}

} // namespace
