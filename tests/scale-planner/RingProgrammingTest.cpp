// The custom ring programming of scale-planner as the ring wizard and the knob drive it: this
// process sets the wizard's variables of MemScalePlanner and the knob in MemDynamic and posts
// their events to the real program; stored rings are decoded by the ring-image peer. The
// upload at the end runs the real tag-reader with the 1-Wire bus peer and its custom ring.

#include "ScalePlannerWorld.h"
#include "TagReaderWorld.h"
#include "W1BusPeer.h"

#include "gen/EventIds.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace sptest {
namespace {

using gen::CustomRingInputMode;

class RingProgrammingTest : public ScalePlannerWorld {
protected:
    void SetUp() override { startProgram(); }

    // The wizard from its first step to the section step.
    void startRing(gen::Axis axis, gen::LenUnit unit, gen::RingDir direction = gen::RingDir::Standard)
    {
        set(planner.RingProgrammingActive, gen::VarRingProgrammingActiveChanged, 1);
        settle();
        step(gen::RingStep::Axis);
        set(planner.RingProgrammingAxis, gen::VarRingProgrammingAxisChanged, axis);
        step(gen::RingStep::Unit);
        set(planner.RingProgrammingUnit, gen::VarRingProgrammingUnitChanged, unit);
        step(gen::RingStep::KnobDirection);
        set(planner.RingProgrammingKnobDirection, gen::VarRingProgrammingKnobDirectionChanged, direction);
        step(gen::RingStep::SectionProgramming);
    }
    void step(gen::RingStep to)
    {
        set(planner.RingProgrammingCurrentStep, gen::VarRingProgrammingCurrentStepChanged, to);
        settle();
    }
    void knob(float at)
    {
        turnKnob(at);
        settle();
    }
    void press()
    {
        request(planner.RingProgrammingMultiInputPressed, gen::VarRingProgrammingMultiInputPressedChanged);
        settle();
    }
    // Grab at one knob position, set at the same.
    void addPoint(float at)
    {
        knob(at);
        ASSERT_EQ(planner.RingProgrammingInputMode, CustomRingInputMode::Grab);
        press();
        press();
    }
    void editEnd(float major, float minor = 0.0f)
    {
        planner.RingProgrammingEditMajor = major;
        planner.RingProgrammingEditMinor = minor;
        request(planner.RingProgrammingEditCommit, gen::VarRingProgrammingEditCommitChanged);
        settle();
    }
    void store(uint8_t& flag, uint32_t event)
    {
        request(flag, event);
        settle();
    }
    // Accepts the proposed name of a new metric focus ring; the file it is stored in.
    std::string storeProposed()
    {
        store(planner.RingFileAcceptSaveFileName, gen::VarRingFileAcceptSaveFileNameChanged);
        return internalFolder() + "0.5.rng";
    }
    int size() const { return planner.RingTableValueListSize; }
    const gen::ScaleValues& point(int i) const { return planner.RingTableValueList[i]; }
    static int position(float knob) { return int(knob * 65535.0f); }
};

TEST_F(RingProgrammingTest, NewMetricFocusRingStartsFromInfinityToHalfAMetre)
{
    startRing(gen::Axis::Focus, gen::LenUnit::Meter);
    ASSERT_EQ(size(), 2);
    EXPECT_EQ(point(0).EncoderValue, 0);
    EXPECT_EQ(point(0).InterpolEngravedVal, 0.0f);
    EXPECT_TRUE(std::isinf(point(0).EngravedValue));
    EXPECT_EQ(text(point(0).PrimaryEngravedValueAsString), "∞");
    EXPECT_EQ(point(1).EncoderValue, 65535);
    EXPECT_FLOAT_EQ(point(1).EngravedValue, 0.5f);
    EXPECT_EQ(text(point(1).PrimaryEngravedValueAsString), "0.5");
    EXPECT_EQ(point(0).TableEntryFlags, 7);
    EXPECT_EQ(point(1).TableEntryFlags, 7);
    EXPECT_EQ(planner.RingGrabTableValueListSize, 3);
    EXPECT_EQ(planner.RingGrabTableValueList[2].EncoderValue, 65535);
    EXPECT_EQ(text(planner.RingProgrammingRingName), "0.5");
    EXPECT_EQ(text(planner.RingProgrammingFileName), "0.5");
    EXPECT_EQ(dynamic.EnableNormalizedSensorRead, 1);

    // Halfway on the Log section between infinity and 0.5 m (1/d from 0 to 2) is 1 m.
    knob(0.5f);
    EXPECT_FLOAT_EQ(planner.RingProgrammingValueMajor, 1.0f);
    EXPECT_EQ(planner.RingProgrammingInputMode, CustomRingInputMode::Grab);
    // The first section starts at infinity: it stays Log.
    EXPECT_EQ(planner.RingProgrammingLinLogPossible, 0);
    set(planner.RingProgrammingToggleLogLin, gen::VarRingProgrammingToggleLogLinChanged, gen::LogLin::Lin);
    settle();
    EXPECT_EQ(planner.RingSectionLabel0, gen::LogLin::Log);
    EXPECT_EQ(point(0).TableEntryFlags, 7);
    knob(0.0f);
    EXPECT_FLOAT_EQ(planner.RingProgrammingValueMajor, -1.0f);

    // An end typed as 0 m has no inverse: it is taken as infinity, as a negative one is.
    for (const float typed : { 0.0f, -1.0f }) {
        knob(1.0f);
        editEnd(0.4f);
        editEnd(typed);
        EXPECT_EQ(point(1).InterpolEngravedVal, 0.0f) << typed;
        EXPECT_TRUE(std::isinf(point(1).EngravedValue)) << typed;
        EXPECT_EQ(text(point(1).PrimaryEngravedValueAsString), "∞");
    }
}

TEST_F(RingProgrammingTest, MultiInputGrabsSetsDeletesAndEditsTheEnds)
{
    startRing(gen::Axis::Focus, gen::LenUnit::Meter);
    knob(0.5f);
    ASSERT_EQ(planner.RingProgrammingInputMode, CustomRingInputMode::Grab);
    press();
    EXPECT_EQ(planner.RingProgrammingInputMode, CustomRingInputMode::Set);
    const gen::ScaleValues& grabbed = planner.RingGrabTableValueList[1];
    EXPECT_FLOAT_EQ(grabbed.EngravedValue, 1.0f);
    EXPECT_EQ(grabbed.EncoderValue, position(0.5f));
    // The grabbed 1 m follows the knob to where its mark is.
    knob(0.6f);
    EXPECT_EQ(grabbed.EncoderValue, position(0.6f));
    EXPECT_EQ(size(), 2);
    press();
    ASSERT_EQ(size(), 3);
    EXPECT_EQ(point(1).EncoderValue, position(0.6f));
    EXPECT_FLOAT_EQ(point(1).EngravedValue, 1.0f);
    EXPECT_EQ(point(1).TableEntryFlags, 7);
    EXPECT_EQ(grabbed.TableEntryFlags, 0);
    EXPECT_EQ(planner.RingProgrammingInputMode, CustomRingInputMode::Delete);
    // The second section may be Lin: it does not start at infinity.
    knob(0.8f);
    EXPECT_EQ(planner.RingProgrammingLinLogPossible, 1);
    EXPECT_EQ(planner.RingProgrammingInputMode, CustomRingInputMode::Grab);

    // Back on the new point Delete is offered and removes it.
    knob(0.605f);
    EXPECT_EQ(planner.RingProgrammingInputMode, CustomRingInputMode::Delete);
    press();
    EXPECT_EQ(size(), 2);
    EXPECT_EQ(planner.RingProgrammingInputMode, CustomRingInputMode::Grab);

    // At the stops the ends are edited: the near end at the end of the travel.
    knob(1.0f);
    EXPECT_EQ(planner.RingProgrammingInputMode, CustomRingInputMode::Edit);
    EXPECT_EQ(planner.RingProgrammingEditNearFar, gen::CustomRingEditNearFar::Near);
    press();
    EXPECT_EQ(size(), 2);
    editEnd(0.3f);
    EXPECT_FLOAT_EQ(point(1).EngravedValue, 0.3f);
    EXPECT_EQ(text(point(1).PrimaryEngravedValueAsString), "0.3");
    EXPECT_EQ(text(planner.RingProgrammingRingName), "0.3");
    EXPECT_EQ(text(planner.RingProgrammingFileName), "0.3");
    knob(0.0f);
    EXPECT_EQ(planner.RingProgrammingInputMode, CustomRingInputMode::Edit);
    EXPECT_EQ(planner.RingProgrammingEditNearFar, gen::CustomRingEditNearFar::Far);
}

TEST_F(RingProgrammingTest, AtMostFivePointsAndPointZeroStays)
{
    startRing(gen::Axis::Focus, gen::LenUnit::Meter);
    for (const float at : { 0.2f, 0.4f, 0.6f }) {
        addPoint(at);
        EXPECT_EQ(planner.RingProgrammingMaxNumberReached, size() == 5 ? 1 : 0);
    }
    ASSERT_EQ(size(), 5);
    for (int i = 1; i < 5; ++i)
        EXPECT_LT(point(i - 1).EncoderValue, point(i).EncoderValue);
    // A sixth is refused.
    knob(0.8f);
    press();
    EXPECT_EQ(size(), 5);
    EXPECT_EQ(planner.RingProgrammingMaxNumberReached, 1);
    EXPECT_EQ(planner.RingProgrammingInputMode, CustomRingInputMode::Grab);
    EXPECT_THAT(program->log(), testing::HasSubstr("Maximum number of setable custom ring points is reached"));
    // Nothing was written past the table.
    EXPECT_EQ(planner.RingTableValueListSize, 5);
    EXPECT_EQ(planner.RingGrabTableValueListSize, 3);

    // At the first point the button edits, it never deletes point 0.
    knob(0.0f);
    press();
    EXPECT_EQ(size(), 5);
    EXPECT_EQ(point(0).EncoderValue, 0);

    // Deleting an inner point frees a place again.
    knob(0.4f);
    ASSERT_EQ(planner.RingProgrammingInputMode, CustomRingInputMode::Delete);
    press();
    EXPECT_EQ(size(), 4);
    EXPECT_EQ(planner.RingProgrammingMaxNumberReached, 0);
    EXPECT_EQ(point(2).EncoderValue, position(0.6f));
}

TEST_F(RingProgrammingTest, MoveAndSnapPutTheNearestInnerPointAtTheKnob)
{
    startRing(gen::Axis::Focus, gen::LenUnit::Meter);
    addPoint(0.3f);
    addPoint(0.6f);
    ASSERT_EQ(size(), 4);
    const float moved = point(2).EngravedValue;

    // A move: the point hides while it follows the knob, and lands where the knob stops. No
    // settling between start and stop: its probe is a move stop.
    knob(0.55f);
    request(planner.RingProgrammingMoveStart, gen::VarRingProgrammingMoveStartChanged);
    EXPECT_EQ(point(2).TableEntryFlags, 0);
    EXPECT_FLOAT_EQ(planner.RingGrabTableValueList[1].EngravedValue, moved);
    planner.RingProgrammingMoveActive = 1;
    turnKnob(0.7f);
    EXPECT_TRUE(eventually([&] { return planner.RingGrabTableValueList[1].EncoderValue == position(0.7f); }));
    request(planner.RingProgrammingMoveStop, gen::VarRingProgrammingMoveStopChanged);
    planner.RingProgrammingMoveActive = 0;
    settle();
    ASSERT_EQ(size(), 4);
    EXPECT_EQ(point(2).EncoderValue, position(0.7f));
    EXPECT_FLOAT_EQ(point(2).EngravedValue, moved);
    EXPECT_EQ(point(2).TableEntryFlags, 7);
    EXPECT_EQ(planner.RingGrabTableValueList[1].TableEntryFlags, 0);

    // Snap: the inner point nearest the knob jumps to it, the order kept.
    const float first = point(1).EngravedValue;
    knob(0.25f);
    request(planner.RingProgrammingSnap, gen::VarRingProgrammingSnapChanged);
    settle();
    EXPECT_EQ(point(1).EncoderValue, position(0.25f));
    EXPECT_FLOAT_EQ(point(1).EngravedValue, first);
    EXPECT_EQ(point(2).EncoderValue, position(0.7f));
    EXPECT_EQ(point(0).EncoderValue, 0);
    EXPECT_EQ(point(3).EncoderValue, 65535);
}

// The table is shared memory: with encoder values near the int's limit (as set.cgi can store
// them) the move still takes the point on the knob's side of the section's middle.
TEST_F(RingProgrammingTest, AMoveInASectionOfHugeEncoderValuesTakesTheNearerPoint)
{
    startRing(gen::Axis::Focus, gen::LenUnit::Meter);
    addPoint(0.3f);
    addPoint(0.6f);
    ASSERT_EQ(size(), 4);
    planner.RingTableValueList[2].EncoderValue = INT32_MAX - 10;
    planner.RingTableValueList[3].EncoderValue = INT32_MAX;
    knob(0.6f);
    request(planner.RingProgrammingMoveStart, gen::VarRingProgrammingMoveStartChanged);
    EXPECT_EQ(point(1).TableEntryFlags, 0) << "the point below the knob, far from the middle, moves";
    EXPECT_EQ(point(2).TableEntryFlags, 7);
}

TEST_F(RingProgrammingTest, FeetRingShowsFeetAndInches)
{
    startRing(gen::Axis::Focus, gen::LenUnit::Feet);
    ASSERT_EQ(size(), 2);
    EXPECT_NEAR(point(1).EngravedValue, 0.6096f, 1e-5f);
    EXPECT_EQ(text(point(1).PrimaryEngravedValueAsString), "2");
    EXPECT_EQ(text(point(1).SecondaryEngravedValueAsString), "");
    // The name holds the inch sign, the file name two apostrophes for it.
    EXPECT_EQ(text(planner.RingProgrammingRingName), "2'0\"");
    EXPECT_EQ(text(planner.RingProgrammingFileName), "2'0''");

    // A near end of 1 ft: close to it the distance is below 24 inches, shown as 0 ft.
    knob(1.0f);
    editEnd(1.0f, 0.0f);
    EXPECT_NEAR(point(1).EngravedValue, 0.3048f, 1e-5f);
    knob(0.95f);
    EXPECT_EQ(planner.RingProgrammingValueMajor, 0.0f);
    EXPECT_EQ(planner.RingProgrammingValueMinor, 13.0f);
    EXPECT_EQ(text(planner.RingProgrammingFileName), "1'0''");

    // A name typed in the GUI becomes the file name the same way.
    setText(planner.RingProgrammingRingName, gen::VarRingProgrammingRingNameChanged, "2'6\"");
    settle();
    EXPECT_EQ(text(planner.RingProgrammingFileName), "2'6''");
}

TEST_F(RingProgrammingTest, IrisRingRunsFromT18ToT22InLinSections)
{
    startRing(gen::Axis::Iris, gen::LenUnit::Meter);
    ASSERT_EQ(size(), 2);
    EXPECT_FLOAT_EQ(point(0).EngravedValue, 1.8f);
    EXPECT_EQ(text(point(0).PrimaryEngravedValueAsString), "1.8");
    EXPECT_FLOAT_EQ(point(1).EngravedValue, 22.0f);
    EXPECT_EQ(text(point(1).PrimaryEngravedValueAsString), "22");
    EXPECT_EQ(point(0).TableEntryFlags, 15);
    EXPECT_EQ(point(1).TableEntryFlags, 15);
    for (const gen::LogLin label : { planner.RingSectionLabel0, planner.RingSectionLabel1, planner.RingSectionLabel2,
                                     planner.RingSectionLabel3 })
        EXPECT_EQ(label, gen::LogLin::Lin);
    EXPECT_EQ(text(planner.RingProgrammingRingName), "T1.8");

    // A quarter along, the stop lies between T2.8 and T4: the whole stop below is shown.
    knob(0.25f);
    EXPECT_FLOAT_EQ(planner.RingProgrammingValueMajor, 2.8f);
    // Below the open stop's whole stop the open stop is shown.
    knob(0.005f);
    EXPECT_FLOAT_EQ(planner.RingProgrammingValueMajor, 1.8f);
    // The near end edited to close.
    knob(1.0f);
    editEnd(-1.0f);
    EXPECT_EQ(point(1).InterpolEngravedVal, -2.0f);
    EXPECT_EQ(text(point(1).PrimaryEngravedValueAsString), "CL");
}

TEST_F(RingProgrammingTest, StoredRingDecodesToTheTable)
{
    startRing(gen::Axis::Focus, gen::LenUnit::Meter);
    addPoint(0.5f);
    ASSERT_EQ(size(), 3);
    const std::string file = storeProposed();
    ASSERT_TRUE(fs::is_regular_file(file)) << program->log();
    EXPECT_EQ(planner.RingFileSaveSuccessful, 1);
    EXPECT_EQ(planner.RingFileCheckDone, 1);
    EXPECT_EQ(planner.RingProgrammingDone, 1);
    EXPECT_EQ(device.FileAlreadyExists, 0);
    json decoded = decode(file);
    EXPECT_TRUE(decoded["crcOk"]);
    EXPECT_TRUE(decoded["customCrcOk"]);
    EXPECT_EQ(decoded["type"], 3);
    EXPECT_EQ(decoded["axis"], 1);
    EXPECT_EQ(decoded["start"], 0.0);
    EXPECT_FLOAT_EQ(float(decoded["end"]), 2.0f);
    ASSERT_EQ(decoded["points"].size(), 1u);
    EXPECT_EQ(decoded["points"][0][0], position(0.5f));
    EXPECT_FLOAT_EQ(float(decoded["points"][0][1]), 1.0f);
    EXPECT_EQ(decoded["name"], "0.5");

    // The same name again: the question, and nothing stored.
    addPoint(0.75f);
    planner.RingFileCheckDone = 0;
    planner.RingFileSaveSuccessful = 1;
    store(planner.RingFileAcceptSaveFileName, gen::VarRingFileAcceptSaveFileNameChanged);
    EXPECT_EQ(device.FileAlreadyExists, 1);
    EXPECT_EQ(planner.RingFileSaveSuccessful, 0);
    EXPECT_EQ(planner.RingFileCheckDone, 0);
    EXPECT_EQ(decode(file)["points"].size(), 1u);
    // Overwriting stores over it.
    store(planner.RingProgrammingOverwriteFile, gen::VarRingProgrammingOverwriteFileChanged);
    EXPECT_EQ(device.FileAlreadyExists, 0);
    EXPECT_EQ(planner.RingFileSaveSuccessful, 1);
    EXPECT_EQ(decode(file)["points"].size(), 2u);
}

TEST_F(RingProgrammingTest, FileNamesThatLeaveTheFolderAndFailedWritesAreNotSuccesses)
{
    startRing(gen::Axis::Focus, gen::LenUnit::Meter);
    for (const char* name : { "a/b", "..", ".", "" }) {
        SCOPED_TRACE(name);
        planner.RingFileSaveSuccessful = 1;
        setText(planner.RingProgrammingFileName, gen::VarRingProgrammingFileNameChanged, name);
        gui.LastCommandResult = gen::CommandResult::Success;
        store(planner.RingProgrammingOverwriteFile, gen::VarRingProgrammingOverwriteFileChanged);
        EXPECT_EQ(planner.RingFileSaveSuccessful, 0);
        EXPECT_EQ(gui.LastCommandResult, gen::CommandResult::Failure);
    }
    EXPECT_FALSE(fs::exists(internalFolder() + "a"));
    EXPECT_FALSE(fs::exists(internalFolder() + "..rng"));

    // A folder in the file's place: the write fails, and the user reads why in the language of
    // the unit, German here.
    persistent.Language = gen::Language::German;
    fs::create_directories(internalFolder() + "blocked.rng/inside");
    planner.RingFileSaveSuccessful = 1;
    setText(planner.RingProgrammingFileName, gen::VarRingProgrammingFileNameChanged, "blocked");
    gui.LastCommandResult = gen::CommandResult::Success;
    store(planner.RingProgrammingOverwriteFile, gen::VarRingProgrammingOverwriteFileChanged);
    EXPECT_EQ(planner.RingFileSaveSuccessful, 0);
    EXPECT_EQ(planner.RingProgrammingDone, 0);
    // The failure is shown with its reason.
    EXPECT_EQ(gui.LastCommandResult, gen::CommandResult::Failure);
    EXPECT_EQ(text(gui.LastCommandResultText), "Eigener Ring konnte nicht gespeichert werden:\nLese- oder Schreibfehler");
    // The log names the device's path, once, and why the write failed.
    EXPECT_THAT(program->log(),
                testing::HasSubstr("Could not save custom ring: Could not write /home/root/RINGS/blocked.rng: Is a directory"));
    persistent.Language = gen::Language::English;
}

TEST_F(RingProgrammingTest, SectionStepReinitialisesUnlessAPointWasSetOrComingBackFromEdit)
{
    startRing(gen::Axis::Focus, gen::LenUnit::Meter);
    knob(1.0f);
    editEnd(0.3f);
    ASSERT_FLOAT_EQ(point(1).EngravedValue, 0.3f);
    // Back from Edit the table stays.
    step(gen::RingStep::Edit);
    step(gen::RingStep::SectionProgramming);
    EXPECT_FLOAT_EQ(point(1).EngravedValue, 0.3f);
    // From an earlier step, with no point set, it starts again.
    step(gen::RingStep::KnobDirection);
    step(gen::RingStep::SectionProgramming);
    EXPECT_FLOAT_EQ(point(1).EngravedValue, 0.5f);
    // Once a point is set it stays.
    addPoint(0.5f);
    step(gen::RingStep::KnobDirection);
    step(gen::RingStep::SectionProgramming);
    EXPECT_EQ(size(), 3);
}

TEST_F(RingProgrammingTest, AnEditedRingKeepsItsNameAndIsStoredOverItsOwnFile)
{
    // "AUD": a metric (flag 6) focus ring from infinity to 0.5 m, as the ring manager's edit opens
    // it, in a file of its display name, of another name, of another name in a folder below, and
    // of another name after a ring of the same display name was in use, and of a name longer than
    // the name field, which shows it cut.
    const json aud = { { "kind", "custom" }, { "axis", 1 },    { "start", 0.0 },   { "points", { { 30000, 1.0 } } },
                       { "end", 2.0 },       { "flags", 64 }, { "name", "AUD" } };
    const struct {
        const char* what;
        std::string folder;
        const char* file;
        const char* inUse;
        std::string shown { file };
    } cases[] = {
        { "named as shown", internalFolder(), "AUD", nullptr },
        { "named otherwise", internalFolder(), "Studio A close", nullptr },
        { "in a folder below", internalFolder() + "Set 2/", "Close", nullptr },
        { "after another of its name in use", internalFolder(), "Second", "First" },
        { "named longer than the field", internalFolder(), "Studio A close focus ring", nullptr,
          "Studio A close focu" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(internalFolder());
        const std::string file = writeRing(c.folder, c.file, aud);
        std::vector<std::string> expected { file };
        if (c.inUse) {
            expected.push_back(writeRing(internalFolder(), c.inUse, aud));
            pick(internalFolder(), std::string(c.inUse) + ".rng", gen::CustomRingAction::Use);
            settle();
            ASSERT_EQ(text(planner.RingProgrammingRingName), "AUD");
        }
        set(planner.RingProgrammingEditingActive, gen::VarRingProgrammingEditingActiveChanged, 1);
        settle();
        pick(c.folder, std::string(c.file) + ".rng", gen::CustomRingAction::Edit);
        settle();
        step(gen::RingStep::KnobDirection);
        step(gen::RingStep::SectionProgramming);
        EXPECT_EQ(text(planner.RingProgrammingRingName), "AUD");
        EXPECT_EQ(text(planner.RingProgrammingFileName), c.shown);
        // A new near end changes the ring, not its names.
        knob(1.0f);
        editEnd(0.3f);
        EXPECT_EQ(text(planner.RingProgrammingRingName), "AUD");
        EXPECT_EQ(text(planner.RingProgrammingFileName), c.shown);
        // The save step edits the display name first; the file name stays the file's.
        setText(planner.RingProgrammingRingName, gen::VarRingProgrammingRingNameChanged, "AUD");
        settle();
        EXPECT_EQ(text(planner.RingProgrammingFileName), c.shown);

        // Accepted, the name is the file's: the question first, then the ring over it.
        store(planner.RingFileAcceptSaveFileName, gen::VarRingFileAcceptSaveFileNameChanged);
        EXPECT_EQ(device.FileAlreadyExists, 1);
        store(planner.RingProgrammingOverwriteFile, gen::VarRingProgrammingOverwriteFileChanged);
        EXPECT_EQ(planner.RingFileSaveSuccessful, 1);
        const json decoded = decode(file);
        EXPECT_EQ(decoded["name"], "AUD");
        EXPECT_NEAR(float(decoded["end"]), 1.0f / 0.3f, 1e-3f);
        std::vector<std::string> files;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(internalFolder())) {
            if (entry.is_regular_file())
                files.push_back(entry.path().string());
        }
        EXPECT_THAT(files, testing::UnorderedElementsAreArray(expected));
        if (c.inUse) {
            EXPECT_FLOAT_EQ(float(decode(expected[1])["end"]), 2.0f);
        }
        set(planner.RingProgrammingEditingActive, gen::VarRingProgrammingEditingActiveChanged, 0);
        settle();
    }

    // A new ring after the edit is named after its near end again.
    startRing(gen::Axis::Focus, gen::LenUnit::Meter);
    EXPECT_EQ(text(planner.RingProgrammingRingName), "0.5");
    EXPECT_EQ(text(planner.RingProgrammingFileName), "0.5");
}

TEST_F(RingProgrammingTest, KnobReverseIsRestoredAfterProgrammingAndEditing)
{
    set(persistent.KnobReverse, gen::VarKnobReverseChanged, 0);
    startRing(gen::Axis::Focus, gen::LenUnit::Meter, gen::RingDir::Reversed);
    EXPECT_EQ(persistent.KnobReverse, 1);
    EXPECT_THAT(program->log(), testing::HasSubstr("knob reverse 0 saved"));
    set(planner.RingProgrammingActive, gen::VarRingProgrammingActiveChanged, 0);
    settle();
    EXPECT_EQ(persistent.KnobReverse, 0);
    EXPECT_EQ(size(), 0);
    EXPECT_EQ(dynamic.EnableNormalizedSensorRead, 0);

    set(persistent.KnobReverse, gen::VarKnobReverseChanged, 1);
    set(planner.RingProgrammingEditingActive, gen::VarRingProgrammingEditingActiveChanged, 1);
    settle();
    EXPECT_EQ(dynamic.EnableNormalizedSensorRead, 1);
    set(planner.RingProgrammingKnobDirection, gen::VarRingProgrammingKnobDirectionChanged, gen::RingDir::Standard);
    settle();
    EXPECT_EQ(persistent.KnobReverse, 0);
    set(planner.RingProgrammingEditingActive, gen::VarRingProgrammingEditingActiveChanged, 0);
    settle();
    EXPECT_EQ(persistent.KnobReverse, 1);
    EXPECT_EQ(dynamic.EnableNormalizedSensorRead, 0);
}

TEST_F(RingProgrammingTest, KnobBeforeTheSectionStepShowsNothing)
{
    set(planner.RingProgrammingActive, gen::VarRingProgrammingActiveChanged, 1);
    set(planner.RingProgrammingAxis, gen::VarRingProgrammingAxisChanged, gen::Axis::Focus);
    settle();
    planner.RingProgrammingValueMajor = 7.0f;
    for (const float at : { 0.0f, 0.5f, 1.0f }) {
        knob(at);
        EXPECT_EQ(size(), 0);
        EXPECT_EQ(planner.RingProgrammingValueMajor, 7.0f);
    }
    EXPECT_TRUE(program->running());
}

// The last step of the wizard: tag-reader writes the ring table scale-planner stored to the
// custom ring on the knob, as the bus peer's chip shows it.
class RingUploadTest : public RingProgrammingTest {
protected:
    void SetUp() override
    {
        bus = std::make_unique<tagtest::W1BusPeer>(root().folder(), true);
        bus->command(std::string("ring knob ") + tagtest::ringChip + " " + tagtest::ringId + R"( {"kind":"empty-custom"})");
        reader = start(TAG_READER_BINARY, "tag-reader");
        reader->waitForLog("Connected after", "tag-reader");
        ASSERT_TRUE(eventually([&] { return planner.RingProgrammingExportPossible != 0; })) << reader->log();
        startProgram();
    }
    void TearDown() override
    {
        reader->signal(SIGTERM);
        reader->wait();
    }

    std::unique_ptr<tagtest::W1BusPeer> bus;
    std::unique_ptr<testsupport::ChildProgram> reader;
};

TEST_F(RingUploadTest, StoredRingTableIsWrittenToTheCustomRingChip)
{
    startRing(gen::Axis::Focus, gen::LenUnit::Meter);
    addPoint(0.3f);
    addPoint(0.7f);
    ASSERT_EQ(size(), 4);
    const std::string file = storeProposed();
    ASSERT_TRUE(fs::is_regular_file(file)) << program->log();
    EXPECT_EQ(planner.RingFileSaveSuccessful, 1);
    // With a custom ring attached the wizard goes on to the upload.
    EXPECT_EQ(planner.RingProgrammingDone, 0);

    gui.LastCommandResult = gen::CommandResult::NoResult;
    request(planner.RingProgrammingUploadStart, gen::VarRingProgrammingUploadStartChanged);
    ASSERT_TRUE(eventually([&] { return gui.LastCommandResult == gen::CommandResult::Success; })) << reader->log();

    const json chip = json::parse(bus->decodeImage(tagtest::ringChip));
    const json stored = decode(file);
    EXPECT_EQ(chip["customFlag"], 1) << chip;
    EXPECT_TRUE(chip["customCrcOk"]) << chip;
    for (const char* key : { "axis", "start", "end", "points" })
        EXPECT_EQ(chip[key], stored[key]) << key << ": " << chip << " / " << stored;
    ASSERT_EQ(chip["points"].size(), 2u);
    EXPECT_EQ(chip["points"][0][0], position(0.3f));
    EXPECT_EQ(chip["points"][1][0], position(0.7f));
    EXPECT_TRUE(program->running());
}

} // namespace
} // namespace sptest
