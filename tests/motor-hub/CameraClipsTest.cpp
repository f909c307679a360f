// The camera handler's clips, the lens file and the lens data.

#include "CameraFixture.h"

#include "gen/EventIds.h"

#include <gtest/gtest.h>

#include <string>

using namespace camerahandler;

namespace {

// ---- Clips -----------------------------------------------------------------------------------

TEST_F(CameraHandler, ClipSendOnlyForAClipInsideItsList)
{
    // The two results are kept apart because a request can be named in the log and still not be
    // sent on.
    struct Case {
        int32_t list;
        int32_t clip;
        bool logged;
        bool sent;
    };
    // List 0 gets four clips and list 1 two, so clips 3 and 1 are the last that go out, while 4
    // and 2 lie one past the end. Lists 2 and -1 get no size here and send nothing, not even clip
    // 0. The log line follows the clip alone: of these cases only clip -1 goes without it.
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
        // The flag is the request. List, clip and list sizes are written first because the
        // handling of the flag's event decides with them.
        camera->CamClipListSendClipSet = 1;
        EXPECT_TRUE(handle(gen::VarCamClipListSendClipSetChanged));
        // The flag is set back in the refused cases too, so a clip outside its list does not leave
        // a request standing.
        EXPECT_EQ(camera->CamClipListSendClipSet, 0);
        EXPECT_THAT(publishedIds(), ElementsAre(gen::VarCamClipListSendClipSetChanged))
            << "set back with its event, so that the next request is posted";
        const std::string log = newLog();
        EXPECT_EQ(log.find("Playback mode, cliplist (" + std::to_string(c.list) + ") clip set to: "
                           + std::to_string(c.clip))
                      != std::string::npos,
                  c.logged)
            << log;
        // The clock moves on by 250 ms before the clip timer is stepped, and the state is read
        // after that. The comparison works both ways: state 11 has to be reached for a clip inside
        // its list and must not be reached for one outside.
        now += 250ms;
        unified->stepClipTimer();
        EXPECT_EQ(unified->clipListState() == 11, c.sent);
        // The echo of the clearing finds the flag clear.
        EXPECT_TRUE(handle(gen::VarCamClipListSendClipSetChanged));
        // The log text read here is what came since the last newLog() call, so the line of the
        // first handling does not count.
        EXPECT_EQ(newLog().find("clip set to"), std::string::npos);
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
    // Without a touch clip 2 plays although 5 is active. After a touch the chosen clip has to be
    // the active one: 2 with 2 plays, 2 with 5 does not. Clip -1 does not play even though it
    // equals the active clip, so a match alone is not enough.
    const Case cases[] = {
        { 2, false, 5, true }, { 2, true, 2, true }, { 2, true, 5, false }, { -1, false, -1, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "clip " << c.clip << (c.touch ? " touched" : "") << ", active " << c.active);
        camera->CamClipListClipSet = c.clip;
        camera->CamClipListClipAct = c.active;
        guiLocal().ClipListSelectionWasTouch = c.touch ? 1 : 0;
        camera->CamClipPlay = 1;
        // One event is expected whether or not the clip plays: the request is taken in both cases,
        // and the clearing of the flag is what gets published.
        EXPECT_THAT(handleWithEchoes(gen::VarCamClipPlayChanged), ElementsAre(gen::VarCamClipPlayChanged));
        EXPECT_EQ(camera->CamClipPlay, 0);
        EXPECT_EQ(newLog().find("Playback start/stop pressed") != std::string::npos, c.plays);
        steps(1);
        const std::vector<Bytes> commands = takeCommands();
        // The check for an empty list comes first because a refused play may leave no command to
        // index. Only the first command is compared, and in the refused cases it must not be the
        // play command.
        EXPECT_EQ(!commands.empty() && commands[0] == (Bytes { 18, 2, 2, 1 }), c.plays);
        // A command goes out again on the following steps, so the repeats are run out here;
        // otherwise they would show up among the next case's commands.
        steps(3 * UnifiedProtocol::commandRepeats);
        settled();
    }
}

TEST_F(CameraHandler, ClipSelectionAndStopRequestsAreTaken)
{
    // The pointer to member lets one loop body set and check a different flag in each case.
    struct Case {
        const char* name;
        uint32_t event;
        uint8_t gen::MemCamera::*flag;
        bool playing;
        Bytes command;
    };
    // Stop carries the same bytes as the play command of the test above, { 18, 2, 2, 1 }. What
    // sets it apart is the condition that a clip is playing, which is why only that case sets the
    // play status.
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
        // The whole list is compared after a single step, so a second command beside the expected
        // one would fail as well.
        EXPECT_THAT(takeCommands(), ElementsAre(c.command));
        steps(3 * UnifiedProtocol::commandRepeats);
        settled();

        // The flag was cleared by the first handling, so this is the event arriving with nothing
        // requested.
        EXPECT_TRUE(handle(c.event));
        steps(1);
        EXPECT_THAT(takeCommands(), IsEmpty()) << "a clear flag asks for nothing";
    }

    // Stop while nothing plays: no camera function.
    camera->CamClipPlayStatus = 0;
    // The request is still taken when nothing plays: the flag goes back to 0, and only the command
    // is left out.
    camera->CamClipListPlaybackStop = 1;
    EXPECT_TRUE(handle(gen::VarCamClipListPlaybackStopChanged));
    EXPECT_EQ(camera->CamClipListPlaybackStop, 0);
    steps(1);
    EXPECT_THAT(takeCommands(), IsEmpty());
}

// ---- Lens file and lens data ------------------------------------------------------------------

TEST_F(CameraHandler, LensFileSentOnlyWithASize)
{
    // Name and size have an event each, and either one starts the transfer as long as the size is
    // not 0.
    for (uint32_t id : { gen::VarLoadLensFileNameChanged, gen::VarLoadLensFileSizeChanged }) {
        SCOPED_TRACE(id);
        lens->LoadLensFileSize = 0;
        EXPECT_TRUE(handle(id));
        EXPECT_EQ(unified->containerState(), 0);
        lens->LoadLensFileSize = 100;
        EXPECT_TRUE(handle(id));
        EXPECT_NE(unified->containerState(), 0);
        // The request is withdrawn so that the second event starts from container state 0 again;
        // without this its check with size 0 would meet the first event's transfer.
        unified->setLensFileRequest(0);
    }
}

// Fixture for the clearing tests: fill() puts values into the lens data that differ from the
// cleared ones, and expectCleared() checks the result. A variable added to the clearing belongs in
// both, since one that starts out cleared proves nothing.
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
        // Each raw table is filled for its full 512 bytes while its size says 300, so clearing
        // only the part in use would leave 0x33 bytes behind for the check to find.
        for (uint8_t* raw : { lens->LensTableFocusMeterRaw, lens->LensTableFocusImperialRaw, lens->LensTableIrisRaw,
                              lens->LensTableZoomRaw, lens->LensTableDescriptionRaw })
            std::memset(raw, 0x33, 512);
        for (int32_t* size : { &lens->LensTableFocusMeterRawSize, &lens->LensTableFocusImperialRawSize,
                               &lens->LensTableIrisRawSize, &lens->LensTableZoomRawSize,
                               &lens->LensTableDescriptionRawSize })
            *size = 300;
        // These start away from their cleared values, which are not all zero: brand 4 has to
        // become 1, axis stage 3 has to become 1, and the unit has to go from feet to meters.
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

    void expectCleared()
    {
        EXPECT_EQ(lensBlock->text(offsetof(gen::MemLens, ActivateLensFileName), 256), "");
        EXPECT_EQ(lensBlock->text(offsetof(gen::MemLens, LoadLensFileName), 256), "");
        EXPECT_EQ(lensBlock->text(offsetof(gen::MemLens, LensFileSave), 29), "");
        EXPECT_EQ(lens->LoadLensFileSize, 0);
        EXPECT_TRUE(std::all_of(std::begin(lens->LoadLensFile), std::end(lens->LoadLensFile), [](uint8_t b) { return b == 0; }));
        // Whole tables are compared byte by byte, so a leftover outside the two members that
        // fill() sets fails too.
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
        const std::vector<uint8_t> after = lensBlock->snapshot();
        // The first range is 1024 bytes long, twice what fill() writes through one raw table
        // pointer; the other two cover 512 bytes each.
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
    // ElementsAre checks order and number as well as the ids, so moving one clearing step fails
    // here. The ids are written as numbers, so renumbering the events means changing both lists.
    EXPECT_THAT(publishedIds(), ElementsAre(120, 123, 121, 1227, 122, 126, 127, 128, 129, 130, 112, 125, 124, 748, 862,
                                            861, 864, 863, 866, 865, 868, 867, 870, 869, 1189, 1191, 1194, 1197, 1190,
                                            1198, 1192, 1193, 1213));
    expectCleared();

    handler->clearLensData();
    // Nothing changes the second time, yet these six events come again. The other 27 of the first
    // list are published only when their variable really changes.
    EXPECT_THAT(publishedIds(), ElementsAre(122, 861, 863, 865, 867, 869));
    expectCleared();
}

TEST_F(LensData, ClearRequestStartsLensProgrammingAndClears)
{
    fill();
    // The event alone must not clear anything. The file size still at 4096 below stands for the
    // rest of the filled data.
    lens->LensClearMvr = 0;
    EXPECT_TRUE(handle(gen::VarLensClearMvrChanged));
    EXPECT_THAT(publishedIds(), IsEmpty());
    steps(1);
    EXPECT_THAT(takeCommands(), IsEmpty());
    EXPECT_EQ(lens->LoadLensFileSize, 4096);

    lens->LensClearMvr = 1;
    EXPECT_TRUE(handle(gen::VarLensClearMvrChanged));
    // The ids are kept in a variable because a further call would return only what was published
    // since this one.
    const std::vector<uint32_t> ids = publishedIds();
    ASSERT_FALSE(ids.empty());
    // First and last id fix the order: the data is cleared first and the request flag set back
    // last, so whoever waits for the flag's event finds the clearing done.
    EXPECT_EQ(ids.front(), gen::VarActivateLensFileNameChanged);
    EXPECT_EQ(ids.back(), gen::VarLensClearMvrChanged) << "taken after the clearing";
    EXPECT_EQ(lens->LensClearMvr, 0);
    expectCleared();
    steps(1);
    EXPECT_THAT(takeCommands(), ElementsAre(Bytes { 15, 1 }));
}

} // namespace
