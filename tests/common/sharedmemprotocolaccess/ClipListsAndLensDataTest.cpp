// The camera's clip lists and the lens data a camera or motor controller sends, read back
// from the blocks at their offsets.

#include "AccessWorld.h"

#include "gen/EventIds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using accesstest::AccessWorld;
using Access = SharedMemProtocolAccess;
using Ids = std::vector<uint32_t>;

using namespace accesstest::memcamera;

namespace {

constexpr size_t lastClip = 140076;
constexpr size_t playable = 140077;

class ClipListsAndLensData : public AccessWorld {
protected:
    static Access::ClipLine line(int row, bool isPlayable)
    {
        return { row, isPlayable, 25.0f, "A001C002", "10:00:00:00", "00:01:00:00", "ProRes 4444" };
    }
};

} // namespace

TEST_F(ClipListsAndLensData, ClipLineIntoItsRowWithTheEnabledBit)
{
    camera->CamClipList0EnabledFlags[1] = 0xFF;
    access.copyClipLine(0, line(9, false));
    const size_t item = clipList0 + 9 * 128;
    EXPECT_EQ(cameraBlock->read<uint8_t>(item), 0);
    EXPECT_EQ(cameraBlock->read<float>(item + 4), 25.0f);
    EXPECT_EQ(cameraBlock->text(item + 8, 30), "A001C002");
    EXPECT_EQ(cameraBlock->text(item + 38, 30), "10:00:00:00");
    EXPECT_EQ(cameraBlock->text(item + 68, 30), "00:01:00:00");
    EXPECT_EQ(cameraBlock->text(item + 98, 30), "ProRes 4444");
    // Row 9 is bit 1 of byte 1.
    EXPECT_EQ(cameraBlock->read<uint8_t>(clipList0Flags + 1), 0xFD);
    EXPECT_EQ(publishedIds(), (Ids { 842, 844 }));
    EXPECT_NE(newLog().find("Copy clip 9"), std::string::npos);

    access.copyClipLine(1, line(499, true));
    EXPECT_EQ(cameraBlock->read<uint8_t>(clipList1 + 499 * 128), 1);
    EXPECT_EQ(cameraBlock->read<uint8_t>(76012 + 62), 0x08);
    EXPECT_EQ(publishedIds(), (Ids { 846, 848 }));
    EXPECT_EQ(newLog().find("Copy clip"), std::string::npos) << "list 1 copies without a log line";
}

TEST_F(ClipListsAndLensData, RowsBeyondTheListAreRefusedButAnnounced)
{
    const auto before = cameraBlock->snapshot();
    // A camera that sends such rows sends them again: the first is logged, the others of the
    // run are counted.
    for (int row : { 500, 32767, -1 }) {
        SCOPED_TRACE(row);
        access.copyClipLine(0, line(row, true));
        EXPECT_EQ(cameraBlock->snapshot(), before);
        EXPECT_EQ(publishedIds(), (Ids { 842, 844 }));
        const std::string log = newLog();
        if (row == 500)
            EXPECT_NE(log.find("ClipList row number 500 > 500"), std::string::npos) << log;
        else
            EXPECT_EQ(log.find("ClipList row number"), std::string::npos) << log;
    }
    access.copyClipLine(2, line(1, true));
    EXPECT_EQ(publishedIds(), Ids {});
}

TEST_F(ClipListsAndLensData, ClipInformationAndTheClipPlayed)
{
    access.setClipListInfo(1, 5, "CARD B");
    EXPECT_EQ(cameraBlock->text(75976, 30), "CARD B");
    EXPECT_EQ(cameraBlock->read<int32_t>(76008), 5);
    EXPECT_EQ(publishedIds(), (Ids { 849, 847 }));
    EXPECT_NE(newLog().find("ClipList 1 - actual list quantity: 5"), std::string::npos);

    access.copyClipLine(1, line(4, true));
    camera->CamClipListAct = 1;
    camera->CamClipPlaybackSpeed = gen::PlaybackSpeed::ffw4;
    camera->CamClipListProgress = 40;
    published();
    access.setClipActFromCamera(4);
    EXPECT_EQ(cameraBlock->read<int32_t>(11848), 4);
    EXPECT_EQ(cameraBlock->read<uint8_t>(lastClip), 1);
    EXPECT_EQ(cameraBlock->read<uint8_t>(playable), 1);
    EXPECT_EQ(cameraBlock->read<int32_t>(11860), 0);
    EXPECT_EQ(camera->CamClipPlaybackSpeed, gen::PlaybackSpeed::normal);
    EXPECT_EQ(publishedIds(), (Ids { 836, 853, 854, 840, 850 }));
    EXPECT_NE(newLog().find("Playback mode, cliplist (1) clip act: 4"), std::string::npos);

    // A clip number the list has no row for is neither last nor playable.
    for (int clip : { 2, 700, -5 }) {
        SCOPED_TRACE(clip);
        access.updateClipFlags(1, clip);
        EXPECT_EQ(cameraBlock->read<uint8_t>(lastClip), 0);
        EXPECT_EQ(cameraBlock->read<uint8_t>(playable), 0);
    }

    camera->CamClipListClipSet = -1;
    EXPECT_TRUE(access.isClipSetCurrent());
    camera->CamClipListClipSet = 4;
    EXPECT_TRUE(access.isClipSetCurrent());
    camera->CamClipListClipSet = 3;
    EXPECT_FALSE(access.isClipSetCurrent());
}

TEST_F(ClipListsAndLensData, TablesOutOfServiceAndBack)
{
    for (gen::LensTable* table : { &lens->LensTableIris, &lens->LensTableZoom })
        table->LensTableValueListSize = 3;
    std::strcpy(lens->LensTableDescription.LensText, "Prime 50");
    lens->LensTableIris.TableActive = 1;
    lens->LoadLensFileSize = 100;
    std::strcpy(lens->LoadLensFileName, "lens.tab");
    int flags = -1;
    bool done = false;
    access.takeActiveLensTables(flags, done);
    EXPECT_EQ(flags, Access::IrisTable);
    EXPECT_TRUE(done);
    EXPECT_EQ(lens->LensTableIris.TableActive, 0);
    EXPECT_EQ(lens->LoadLensFileSize, 0);
    EXPECT_EQ(lens->LoadLensFileName[0], 0);
    EXPECT_EQ(publishedIds(), (Ids { 123, 121, 126, 127, 128, 129, 130 }));

    lens->LensTableZoom.TableActive = 1;
    access.takeActiveLensTables(flags, done);
    EXPECT_EQ(lens->LensTableZoom.TableActive, 1) << "taken once";
    EXPECT_EQ(publishedIds(), Ids {});
    lens->LensTableZoom.TableActive = 0;

    access.setLensTablesActive(Access::IrisTable | Access::DescriptionTable);
    EXPECT_EQ(lens->LensTableIris.TableActive, 1);
    EXPECT_EQ(lens->LensTableDescription.TableActive, 1);
    EXPECT_EQ(publishedIds(), (Ids { 128, 130 }));

    // What a take took goes back once, when the one that took it goes.
    lens->LensTableZoom.TableActive = 1;
    done = false;
    access.takeActiveLensTables(flags, done);
    EXPECT_EQ(flags, Access::IrisTable | Access::ZoomTable | Access::DescriptionTable);
    publishedIds();
    access.returnLensTables(flags, done);
    EXPECT_EQ(lens->LensTableIris.TableActive, 1);
    EXPECT_EQ(lens->LensTableZoom.TableActive, 1);
    EXPECT_EQ(lens->LensTableDescription.TableActive, 1);
    EXPECT_EQ(lens->LensTableFocusMeter.TableActive, 0);
    EXPECT_FALSE(done);
    EXPECT_EQ(publishedIds(), (Ids { 128, 129, 130 }));
    access.returnLensTables(flags, done);
    EXPECT_EQ(publishedIds(), Ids {});

    // A lens being programmed keeps its tables, and a take that took none names none.
    lensProgramming->LensProgrammingActive = 1;
    done = false;
    flags = Access::ZoomTable;
    access.takeActiveLensTables(flags, done);
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(lens->LensTableIris.TableActive, 1);
    EXPECT_TRUE(done);
}

// The user may activate another lens while a camera holds the tables: the lens manager fills what
// the new lens has and empties the rest. What goes back when the camera leaves is what was taken,
// or nothing once the lens changed.
TEST_F(ClipListsAndLensData, TablesGoBackOnlyOntoTheLensTheyWereTakenFrom)
{
    const auto fourTables = [&] {
        for (gen::LensTable* table :
             { &lens->LensTableFocusMeter, &lens->LensTableFocusImperial, &lens->LensTableIris, &lens->LensTableZoom }) {
            *table = gen::LensTable {};
            table->LensTableValueListSize = 5;
            table->TableActive = 1;
        }
        lens->LensTableDescription = gen::LensDescTable {};
        std::strcpy(lens->LensTableDescription.LensText, "Prime 50");
        lens->LensTableDescription.FocalLength = 50;
        lens->LensTableDescription.TableActive = 1;
    };
    // What the lens manager leaves when it activates a lens of these tables.
    const auto activate = [&](bool focus, bool iris, bool description) {
        for (gen::LensTable* table :
             { &lens->LensTableFocusMeter, &lens->LensTableFocusImperial, &lens->LensTableIris, &lens->LensTableZoom })
            *table = gen::LensTable {};
        lens->LensTableDescription = gen::LensDescTable {};
        if (focus) {
            lens->LensTableFocusMeter.LensTableValueListSize = 4;
            lens->LensTableFocusMeter.TableActive = 1;
        }
        if (iris) {
            lens->LensTableIris.LensTableValueListSize = 4;
            lens->LensTableIris.TableActive = 1;
        }
        if (description) {
            std::strcpy(lens->LensTableDescription.LensText, "Odd 35");
            lens->LensTableDescription.TableActive = 1;
        }
    };
    const struct {
        const char* what;
        std::function<void()> whileTaken;
        std::array<int, 5> activeAfter;
        // The lens in use is the user's, which a camera coming back does not take again.
        bool staysDone;
    } cases[] = {
        { "unchanged", [] {}, { 1, 1, 1, 1, 1 }, false },
        { "a focus-only lens", [&] { activate(true, false, false); }, { 1, 0, 0, 0, 0 }, true },
        { "a lens of focus and iris and a description", [&] { activate(true, true, true); }, { 1, 0, 1, 0, 1 },
          true },
        { "a description-only lens", [&] { activate(false, false, true); }, { 0, 0, 0, 0, 1 }, true },
        { "no lens", [&] { activate(false, false, false); }, { 0, 0, 0, 0, 0 }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fourTables();
        int flags = 0;
        bool done = false;
        access.takeActiveLensTables(flags, done);
        ASSERT_EQ(flags, 0x1F);
        c.whileTaken();
        access.returnLensTables(flags, done);
        const std::array<int, 5> active { lens->LensTableFocusMeter.TableActive, lens->LensTableFocusImperial.TableActive,
                                          lens->LensTableIris.TableActive, lens->LensTableZoom.TableActive,
                                          lens->LensTableDescription.TableActive };
        EXPECT_EQ(active, c.activeAfter);
        EXPECT_EQ(done, c.staysDone);
        EXPECT_EQ(flags, 0);
    }
}

TEST_F(ClipListsAndLensData, RawTablesTakeWhatFitsTheirBuffer)
{
    struct Case {
        int kind;
        size_t data;
        size_t size;
        size_t capacity;
    };
    const Case cases[] = {
        { Access::FocusMeterRaw, 54024, 55048, 1024 }, { Access::FocusImperialRaw, 55052, 56076, 1024 },
        { Access::IrisRaw, 56080, 56592, 512 },        { Access::ZoomRaw, 56596, 57108, 512 },
        { Access::DescriptionRaw, 57112, 57624, 512 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        clearBlocks();
        std::vector<uint8_t> data(c.capacity - 1);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = uint8_t(i * 3 + 1);
        EXPECT_TRUE(access.setLensTableRaw(data, c.kind, 861, "table stored"));
        const auto bytes = lensBlock->bytes();
        EXPECT_TRUE(std::equal(data.begin(), data.end(), bytes.begin() + long(c.data)));
        EXPECT_EQ(lensBlock->read<int32_t>(c.size), int32_t(data.size()));
        const Ids events = publishedIds();
        EXPECT_EQ(events.back(), 861u);
        EXPECT_NE(newLog().find("table stored"), std::string::npos);

        const auto before = lensBlock->snapshot();
        data.push_back(0);
        EXPECT_FALSE(access.setLensTableRaw(data, c.kind, 861, "table stored"));
        EXPECT_EQ(lensBlock->snapshot(), before);
    }
    const std::vector<uint8_t> small(4, 1);
    for (int kind : { 0, 4, 6, 10 })
        EXPECT_FALSE(access.setLensTableRaw(small, kind, 861, "x")) << kind;
    EXPECT_EQ(publishedIds(), Ids {});
}

TEST_F(ClipListsAndLensData, ClearingTheLensDataEmptiesEveryPart)
{
    std::memset(lens, 0x5A, sizeof *lens);
    dynamic->FocalLength = 50;
    camera->CamFocalLength = 50.0f;
    camera->CamFocalLengthRaw = 50.0f;
    access.clearLensData();
    const auto bytes = lensBlock->bytes();
    // Everything up to the raw buffers' end is zero, but for what the operation leaves.
    for (size_t offset : { size_t(0), size_t(256), size_t(512), size_t(4608), size_t(4620), size_t(41568),
                           size_t(53884), size_t(54024), size_t(57112), size_t(57624), size_t(57628) })
        EXPECT_EQ(bytes[offset], 0) << offset;
    EXPECT_TRUE(std::all_of(bytes.begin() + 512, bytes.begin() + 4608, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(bytes.begin() + 4620, bytes.begin() + 57628, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(dynamic->FocalLength, 0);
    EXPECT_EQ(camera->CamFocalLength, 0.0f);
    EXPECT_EQ(camera->CamFocalLengthRaw, 0.0f);
    const Ids events = publishedIds();
    for (uint32_t id : { 120u, 1227u, 122u, 126u, 130u, 861u, 863u, 865u, 867u, 869u, 870u })
        EXPECT_NE(std::find(events.begin(), events.end(), id), events.end()) << id;
}

TEST_F(ClipListsAndLensData, FocusTableOfTheUnitShown)
{
    struct Case {
        gen::DisplayUnit shown;
        gen::LenUnit cameraUnit;
        bool metricActive;
        bool imperialActive;
        int copiedBound; // LensTableLowerBound of what was copied: 1 metric, 2 imperial
        bool active;
    };
    const Case cases[] = {
        { gen::DisplayUnit::Feet, gen::LenUnit::Meter, true, true, 2, true },
        { gen::DisplayUnit::Meter, gen::LenUnit::Feet, true, true, 1, true },
        { gen::DisplayUnit::Default, gen::LenUnit::Feet, true, true, 2, true },
        { gen::DisplayUnit::Default, gen::LenUnit::Meter, true, true, 1, true },
        { gen::DisplayUnit::Feet, gen::LenUnit::Meter, true, false, 1, true },
        { gen::DisplayUnit::Meter, gen::LenUnit::Meter, false, true, 2, true },
        { gen::DisplayUnit::Meter, gen::LenUnit::Meter, false, false, 2, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.shown) << " " << int(c.cameraUnit) << " " << c.metricActive << " "
                                        << c.imperialActive);
        persistent->DisplayUnit = c.shown;
        camera->CamUnit = c.cameraUnit;
        lens->LensTableFocusMeter.TableActive = c.metricActive;
        lens->LensTableFocusMeter.LensTableLowerBound = 1;
        lens->LensTableFocusImperial.TableActive = c.imperialActive;
        lens->LensTableFocusImperial.LensTableLowerBound = 2;
        gen::LensTable copy {};
        EXPECT_EQ(access.copyFocusTable(copy), c.active);
        EXPECT_EQ(copy.LensTableLowerBound, c.copiedBound);
    }
}

TEST_F(ClipListsAndLensData, TextsThatTheProtocolsReadAndWrite)
{
    std::strcpy(camera->CamUserButtons[0].UbStatus, "ON");
    std::memset(camera->CamUserButtons[14].UbStatus, 'z', 30);
    std::strcpy(camera->CamFrontFilterName, "Pola");
    std::strcpy(camera->CamRearFilterName, "ND 0.3");
    EXPECT_EQ(access.userButtonStatus(1), "ON");
    EXPECT_EQ(access.userButtonStatus(15), std::string(30, 'z'));
    EXPECT_EQ(access.userButtonStatus(0), "");
    EXPECT_EQ(access.userButtonStatus(16), "");
    EXPECT_EQ(access.frontFilterName(), "Pola");
    EXPECT_EQ(access.rearFilterName(), "ND 0.3");

    const Access::TextField description = access.lensDescriptionText();
    EXPECT_EQ(description.capacity, 50u);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(description.text) - static_cast<uint8_t*>(lensBlock->data()), 53884 + 13);

    lens->LoadLensFile[4095] = 0x42;
    uint8_t file[4096] {};
    access.copyLoadLensFile(file);
    EXPECT_EQ(file[4095], 0x42);
}
