// The camera handler's table of events, custom values and list selections, and the white
// balance.

#include "CameraFixture.h"

#include "gen/EventIds.h"

#include <gtest/gtest.h>

#include <string>

using namespace camerahandler;

namespace {

// ---- The table -------------------------------------------------------------------------------

TEST_F(CameraHandler, EveryRowIsTakenAndNoOtherEvent)
{
    // The ids the handler has a row for. Only the answer of handleEvent counts here; the blocks
    // hold what the fixture left in them.
    const uint32_t rows[] = {
        59,  60,  61,  68,  78,  121, 123, 409, 665, 717, 722, 723, 725, 726, 732, 733, 751, 752, 754, 757, 760,
        761, 792, 794, 797, 799, 801, 803, 804, 805, 806, 807, 808, 811, 839, 850, 851, 855, 856, 857, 1231,
    };
    for (uint32_t id : rows)
        EXPECT_TRUE(handle(id)) << id;
    // Mostly direct neighbours of taken ids, such as 58 and 62 around 59 to 61 or 122 between 121
    // and 123, so a lookup that is off by one or takes a whole range shows up.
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
    // Speed goes out in thousandths and shutter in tenths: 25.0 becomes 25000 in three bytes and
    // 172.8 becomes 1728, while the exposure time of 333 is sent as it is.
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
        // A selection other than -1 is needed for the handler to have something to reset; the
        // second pass below starts at -1 and posts nothing.
        camera->*c.selection = 2;
        // The selection's own event comes back and sends nothing more.
        EXPECT_THAT(handleWithEchoes(c.event), ElementsAre(c.selectionEvent));
        EXPECT_EQ(camera->*c.selection, -1);
        EXPECT_THAT(newLog(), HasSubstr(c.log));
        steps(8);
        EXPECT_THAT(takeItems(c.item), ElementsAre(c.value));
        // takeItems removed the expected item, so anything left here would be a request made by
        // the echoed selection event.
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
    // Entry 1 of each list is filled in the block only. The handler's log text comes from there,
    // while the protocol, which got no lists from the camera, still finds the index out of range.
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
        // The busy mark makes the protocol turn the request down. It has run out after the six
        // steps below, so the same event is accepted on the next try without the test clearing
        // anything.
        unified->addCameraSettingBusy(1);
        EXPECT_TRUE(handle(c.event));
        EXPECT_THAT(newLog(), Not(HasSubstr("Camera"))) << "refused while the camera is busy: not logged";
        EXPECT_EQ(camera->*c.selection, 1);
        steps(6);
        EXPECT_THAT(newLog(), Not(HasSubstr("out of range"))) << "nor retried";

        EXPECT_TRUE(handle(c.event));
        // The log is read before any step to keep the handler's own line apart from the protocol's
        // warning, which is looked for after the steps.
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
    // An index this large lies far outside the list. The handler must leave out the log line that
    // would need the entry's speed, yet still pass the index on, and the protocol rejects it.
    camera->CamSpeedSet = 5000000;
    EXPECT_TRUE(handle(gen::VarCamSpeedSetChanged));
    EXPECT_THAT(newLog(), Not(HasSubstr("Camera speed set to")));
    steps(6);
    EXPECT_THAT(newLog(), HasSubstr("out of range: Speed list"));
}

TEST_F(CameraHandler, UserSetupSelectionSendsItsLabel)
{
    // With two entries, index 1 is the last of the list; -1 is tried first and must send nothing.
    camera->CamUserSetupListSize = 2;
    putText(camera->CamUserSetupList[1].CamUserSetupLabel, "Night");
    camera->CamUserSetupSet = -1;
    EXPECT_TRUE(handle(gen::VarCamUserSetupSetChanged));
    steps(8);
    EXPECT_THAT(items, IsEmpty());
    camera->CamUserSetupSet = 1;
    EXPECT_TRUE(handle(gen::VarCamUserSetupSetChanged));
    steps(8);
    // The request carries the label with its closing zero, five letters and one byte, and not the
    // index.
    EXPECT_THAT(takeItems(userSetupItem), ElementsAre(Bytes { 'N', 'i', 'g', 'h', 't', 0 }));
    EXPECT_EQ(newLog().find("Camera"), std::string::npos) << "nothing logged";
}

// A camera with three white balances in its list. Entry 0 stands for the custom value; the tests
// choose entry 2, 5600 K with tint 2.0, so both numbers and the label can be told from the other
// entries.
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
    // Taken, entry 2 goes out as one item of 5600, tint 2 and the label with its closing zero.
    // Refused, neither item nor log line may appear, but the custom values are cleared all the
    // same.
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
        // 0 K and a tint of -2000 are the values that mean no custom white balance; the handler
        // writes both and posts the kelvin event before the tint event.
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
    // Each case has one half that counts as not set: a kelvin value of 0 or less, or a tint of
    // -2000 or less. Both events are tried, and either half missing is enough to send nothing and
    // keep entry 2 chosen.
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
    // One event sends both halves, because the handler reads kelvin and tint from the block
    // whichever of the two changed.
    EXPECT_TRUE(handle(gen::VarCamWhiteBalanceCustomSetChanged));
    EXPECT_THAT(newLog(), HasSubstr("Camera custom white balance set to: 4300 - 1.5 CC"));
    EXPECT_EQ(camera->CamWhiteBalanceSet, 0) << "the custom value is entry 0";
    EXPECT_THAT(publishedIds(), Contains(gen::VarCamWhiteBalanceSetChanged));
    steps(8);
    // Kelvin, tint and label with its zero make ten bytes, 2 + 1 + 7, and an item carries eight
    // here, so the rest follows in a second item under the same number. The tint of 1.5 goes out
    // as 2.
    EXPECT_THAT(takeItems(whiteBalanceItem),
                ElementsAre(join({ u16(4300), Bytes { 2 }, Bytes { 'C', 'u', 's', 't', 'o' } }), Bytes { 'm', 0 }));

    // The tint's event with entry 0 already chosen: sent, the selection not posted again.
    EXPECT_TRUE(handle(gen::VarCamWhiteBalanceCustomTintSetChanged));
    EXPECT_THAT(publishedIds(), Not(Contains(gen::VarCamWhiteBalanceSetChanged)));
}

} // namespace
