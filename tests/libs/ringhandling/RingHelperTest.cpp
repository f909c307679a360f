// Rings published in the test world: the blocks as the settings manager creates them and the
// real broker, so the test sees every event posted as another program would.

#include "LensState.h"
#include "RingContent.h"
#include "RingHelper.h"
#include "RingTestSupport.h"
#include "SharedText.h"
#include "UnitConversions.h"
#include "World.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace ringtest;

namespace {

// The helper over the world's blocks.
class RingWorld : public testsupport::WorldTest {
protected:
    // The tests expect events only for values that change, so the starting values decide which
    // events they see. The asserts pin the ones that matter and an empty queue.
    void SetUp() override
    {
        // As the settings manager starts: no ring, no table (iris range and sections at -1).
        writeDefaults();
        ASSERT_EQ(dynamic.PreMarkedIrisOpen, -1);
        ASSERT_EQ(planner.RingSectionPosition4, -1.0f);
        ASSERT_TRUE(published().empty());
    }

    // Each call takes the events posted since the last one, so a second call sees the second batch
    // alone. A bare posted() drops what came before.
    std::vector<uint32_t> posted() { return publishedIds(); }
    static size_t count(const std::vector<uint32_t>& ids, uint32_t id) { return size_t(std::count(ids.begin(), ids.end(), id)); }

    gen::MemScalePlanner& planner { mem<gen::MemScalePlanner>() };
    gen::MemDynamic& dynamic { mem<gen::MemDynamic>() };
    gen::MemGuiLocal& gui { mem<gen::MemGuiLocal>() };
    gen::MemPersistent& persistent { mem<gen::MemPersistent>() };
    gen::MemLens& lens { mem<gen::MemLens>() };
    // lensState has to stay above helper: members are initialised in the order of their
    // declaration, and the helper is built with it.
    Calculations::LensState lensState { blocks() };
    RingHelper helper { blocks(), lensState };
};

// A custom focus ring from infinity to 0.5 m with points at 4 m and 1 m, the first section
// labelled.
RingContent twoPointFocus()
{
    RingContent ring;
    ring.initCustom(gen::Axis::Focus, false, true, 0.0f, 2.0f, true, "Two");
    ring.addPoint(20000, 0.25f);
    ring.addPoint(45000, 1.0f);
    // Flag 0 belongs to the start of the ring, not to the first point at 20000.
    ring.setPointFlag(0, true);
    ring.updateCustomCrc();
    return ring;
}

} // namespace

TEST_F(RingWorld, FocusRingPublishesItsCloseFocusOnce)
{
    persistent.KnobAssignment = gen::Axis::Zoom;
    helper.publish(metricFocus(0.45f));
    const std::vector<uint32_t> expected = { gen::VarPreMarkedRingMeterChanged, gen::VarPreMarkedRingFeetChanged,
                                             gen::VarPreMarkedRingInchChanged, gen::VarKnobAssignmentChanged,
                                             gen::VarPreMarkedRingStringChanged };
    EXPECT_EQ(posted(), expected) << "in this order; rotation and direction stay as they were";
    EXPECT_EQ(dynamic.PreMarkedRingMeter, 0.45f);
    // 0.45 m is 17.72 inches, which is 1 foot and 5.72 inches.
    EXPECT_EQ(dynamic.PreMarkedRingFeet, 1);
    EXPECT_NEAR(dynamic.PreMarkedRingInch, 5.72f, 0.01f);
    EXPECT_EQ(persistent.KnobAssignment, gen::Axis::Focus);
    EXPECT_STREQ(gui.PreMarkedRingString, "0.45m");
    EXPECT_FALSE(dynamic.PreMarkedValueValid) << "a focus ring leaves the valid flag alone";

    helper.publish(metricFocus(0.45f));
    EXPECT_TRUE(posted().empty()) << "the same ring again posts nothing";

    RingContent leftHand;
    leftHand.setFocus(true, false, true, 0.45f);
    helper.publish(leftHand);
    // Only the side and the label differ from the ring before, so the close focus and the knob
    // keep their values and post nothing.
    const std::vector<uint32_t> turned = { gen::VarGuiRotateChanged, gen::VarPreMarkedRingStringChanged };
    EXPECT_EQ(posted(), turned);
    EXPECT_TRUE(persistent.GuiRotate);
    EXPECT_STREQ(gui.PreMarkedRingString, "0.45mL");
}

TEST_F(RingWorld, LabelsAreCutToTheirField)
{
    RingContent ring = metricFocus(0.45f);
    // The word takes 4 bytes and each infinity sign 3, so the first sign ends at byte 7 and the
    // second would need 10. The ring's own 0.45m behind the prefix is lost altogether.
    ring.setLabelPrefix("Lens∞∞");
    helper.publish(ring);
    EXPECT_STREQ(gui.PreMarkedRingString, "Lens∞") << "9 bytes hold no half of the second sign";
}

TEST_F(RingWorld, FocusRingWithoutCloseFocusIsNoRing)
{
    sharedtext::write(persistent.ActiveRingFileName, "Cine.rng");
    helper.publish(metricFocus(0.45f));
    posted();

    // publish() takes a close focus of 0 as an order to clear: the file name, the close focus and
    // the label are all emptied, even though a ring was passed in.
    helper.publish(metricFocus(0.0f));
    const std::vector<uint32_t> ids = posted();
    EXPECT_EQ(count(ids, gen::VarActiveRingFileNameChanged), 1u);
    EXPECT_EQ(count(ids, gen::VarPreMarkedRingMeterChanged), 1u);
    EXPECT_EQ(persistent.ActiveRingFileName[0], '\0');
    EXPECT_EQ(dynamic.PreMarkedRingMeter, 0.0f);
    EXPECT_EQ(gui.PreMarkedRingString[0], '\0');
    EXPECT_NE(clientLog().find("Clear Ring"), std::string::npos);

    helper.publish(metricFocus(0.0f));
    EXPECT_TRUE(posted().empty()) << "an empty file name is not posted again";
}

TEST_F(RingWorld, IrisRingPublishesItsRange)
{
    RingContent ring;
    ring.setIris(1000, 9000, 1, "T1-32");
    helper.publish(ring);
    const std::vector<uint32_t> expected = { gen::VarPreMarkedIrisOpenChanged, gen::VarPreMarkedIrisEndChanged,
                                             gen::VarPreMarkedIrisHasCloseChanged, gen::VarKnobAssignmentChanged,
                                             gen::VarPreMarkedRingStringChanged, gen::VarPreMarkedValueValidChanged };
    // Unlike a focus ring, an iris ring also sets PreMarkedValueValid, and its event comes last,
    // behind those of the range and the label. A program that waits for it has then been told of
    // the rest.
    EXPECT_EQ(posted(), expected);
    EXPECT_EQ(dynamic.PreMarkedIrisOpen, 1000);
    EXPECT_EQ(dynamic.PreMarkedIrisEnd, 9000);
    EXPECT_TRUE(dynamic.PreMarkedIrisHasClose);
    EXPECT_EQ(persistent.KnobAssignment, gen::Axis::Iris);
    EXPECT_STREQ(gui.PreMarkedRingString, "T1-32");
}

TEST_F(RingWorld, CustomRingFillsTheRingTable)
{
    const RingContent ring = twoPointFocus();
    helper.publish(ring);
    const std::vector<uint32_t> ids = posted();
    EXPECT_EQ(count(ids, gen::VarRingTableValueListChanged), 1u) << "the table is posted once";
    EXPECT_EQ(planner.RingTableValueListSize, 4);
    EXPECT_TRUE(planner.CustomRingActive);
    EXPECT_TRUE(dynamic.PreMarkedValueValid);
    EXPECT_EQ(planner.RingProgrammingAxis, gen::Axis::Focus);
    EXPECT_EQ(planner.RingProgrammingUnit, gen::LenUnit::Meter);
    EXPECT_EQ(planner.RingProgrammingKnobDirection, gen::RingDir::Reversed);
    EXPECT_STREQ(planner.RingProgrammingRingName, "Two");
    EXPECT_EQ(persistent.KnobAssignment, gen::Axis::Focus);
    EXPECT_TRUE(persistent.KnobReverse);
    EXPECT_STREQ(gui.PreMarkedRingString, "Two");

    struct Entry {
        int position;
        float value;
        int flags;
        const char* text;
    };
    // Start and end are entries as well, so two points make four. Flags 15 are the 7 of a plain
    // entry plus 8 for a section label, which only entry 0 has here. The value is 1 / metres and
    // the text the distance, so 0.25 reads 4.
    const Entry entries[] = { { 0, 0.0f, 15, "∞" }, { 20000, 0.25f, 7, "4" }, { 45000, 1.0f, 7, "1" },
                              { 65535, 2.0f, 7, "0.5" } };
    for (int i = 0; i < 4; ++i) {
        const gen::ScaleValues& entry = planner.RingTableValueList[i];
        EXPECT_EQ(entry.EncoderValue, entries[i].position) << i;
        EXPECT_EQ(entry.InterpolEngravedVal, entries[i].value) << i;
        EXPECT_EQ(entry.TableEntryFlags, entries[i].flags) << i;
        EXPECT_STREQ(entry.PrimaryEngravedValueAsString, entries[i].text) << i;
    }
    // EngravedValue holds the distance itself, the reciprocal of InterpolEngravedVal. For the
    // start of the ring that is a float infinity, which code reading the table must expect.
    EXPECT_TRUE(std::isinf(planner.RingTableValueList[0].EngravedValue));
    EXPECT_EQ(planner.RingTableValueList[3].EngravedValue, 0.5f);
    EXPECT_EQ(planner.RingTableValueList[4].EncoderValue, 0) << "the fifth entry is not in use";
}

// Publishing during editing still fills the table and the programming fields, but the knob, the
// active flag, the valid flag and the label stay as they were and post no events.
TEST_F(RingWorld, EditedRingLeavesTheKnobAlone)
{
    planner.RingProgrammingEditingActive = 1;
    persistent.KnobAssignment = gen::Axis::Zoom;
    helper.publish(twoPointFocus());
    const std::vector<uint32_t> ids = posted();
    EXPECT_EQ(count(ids, gen::VarRingTableValueListChanged), 1u);
    EXPECT_EQ(planner.RingTableValueListSize, 4);
    EXPECT_EQ(planner.RingProgrammingKnobDirection, gen::RingDir::Reversed);
    EXPECT_EQ(persistent.KnobAssignment, gen::Axis::Zoom);
    EXPECT_FALSE(persistent.KnobReverse);
    EXPECT_FALSE(planner.CustomRingActive);
    EXPECT_FALSE(dynamic.PreMarkedValueValid);
    EXPECT_EQ(gui.PreMarkedRingString[0], '\0');
    for (uint32_t id : { gen::VarKnobAssignmentChanged, gen::VarKnobReverseChanged, gen::VarCustomRingActiveChanged,
                         gen::VarPreMarkedRingStringChanged })
        EXPECT_EQ(count(ids, id), 0u) << id;

    // While the ring is edited, the table is not cleared under it.
    helper.clearRingTable();
    EXPECT_EQ(planner.RingTableValueListSize, 4);
}

// validate() refuses such a ring, but publish() takes it. With start and end it would need six
// entries where there are five, so the fourth point, 40000, is dropped. The last entry still holds
// the end at 65535, and the table covers the whole travel.
TEST_F(RingWorld, RingLongerThanTheTableKeepsItsFirstPoints)
{
    RingContent ring;
    ring.initCustom(gen::Axis::Focus, false, false, 0.0f, 2.0f, true, "Four");
    for (uint16_t position : { 10000, 20000, 30000, 40000 })
        ring.addPoint(position, 0.5f);
    ring.updateCustomCrc();
    helper.publish(ring);
    EXPECT_EQ(planner.RingTableValueListSize, 5);
    EXPECT_EQ(planner.RingTableValueList[3].EncoderValue, 30000);
    EXPECT_EQ(planner.RingTableValueList[4].EncoderValue, 65535);
    EXPECT_EQ(planner.RingTableValueListSize, 5) << "nothing written past the table";
}

TEST_F(RingWorld, SectionsOfATwoEntryTable)
{
    planner.RingProgrammingAxis = gen::Axis::Focus;
    planner.RingTableValueListSize = 2;
    // The initialisers begin with flags, encoder position and distance and end with the
    // reciprocal, so 2 m goes with 0.5 and 0.5 m with 2.0.
    planner.RingTableValueList[0] = { 15, 6553, 2.0f, "", "", {}, 0.5f };
    planner.RingTableValueList[1] = { 7, 65535, 0.5f, "", "", {}, 2.0f };
    helper.updateSections();
    const std::vector<uint32_t> expected = { gen::VarRingSectionLabel0Changed, gen::VarRingSectionLabel0PositionChanged,
                                             gen::VarRingSectionPosition0Changed, gen::VarRingSectionPosition1Changed };
    EXPECT_EQ(posted(), expected) << "the end of the ring has no label";
    // Section positions are fractions of the full travel: 6553 of 65535 is about 0.1. The label
    // sits halfway to the next section, at (0.1 + 1) / 2 = 0.55.
    EXPECT_EQ(planner.RingSectionPosition0, 6553.0f / 65535.0f);
    EXPECT_EQ(planner.RingSectionLabel0, gen::LogLin::Lin);
    EXPECT_FLOAT_EQ(planner.RingSectionLabel0Position, (6553.0f / 65535.0f + 1.0f) / 2);
    EXPECT_EQ(planner.RingSectionPosition1, 1.0f);
    // Entry 1 has no label flag, so these two keep their starting values, and no event was posted
    // for them.
    EXPECT_EQ(planner.RingSectionLabel1, gen::LogLin::Log);
    EXPECT_EQ(planner.RingSectionLabel1Position, -1.0f);
    for (float position : { planner.RingSectionPosition2, planner.RingSectionPosition3, planner.RingSectionPosition4 })
        EXPECT_EQ(position, -1.0f) << "sections beyond the table keep their values";

    // With a focus scale active and no programming, the sections sit on the scale.
    lens.LensTableFocusMeter.TableActive = 1;
    lens.LensTableFocusMeter.LensTableLowerBound = 0;
    lens.LensTableFocusMeter.LensTableUpperBound = 1000;
    lens.LensTableFocusMeter.LensTableValueListSize = 2;
    lens.LensTableFocusMeter.LensTableValueList[0] = { 7, 0, 0.0f, "", "", {}, 0.0f };
    lens.LensTableFocusMeter.LensTableValueList[1] = { 7, 1000, 0.0f, "", "", {}, 2.0f };
    helper.updateSections();
    EXPECT_EQ(planner.RingSectionPosition0, lensState.focusDistanceToPosition(2.0f));
    EXPECT_NE(planner.RingSectionPosition0, 6553.0f / 65535.0f);
}

TEST_F(RingWorld, PublishedRingIsRebuiltFromTheTable)
{
    const RingContent ring = twoPointFocus();
    helper.publish(ring);
    RingContent rebuilt;
    // The rebuilt ring has to match byte for byte, so the blocks must keep all that a custom ring
    // carries, with its name, unit, direction and label flags.
    helper.customRingFromMemory(rebuilt);
    EXPECT_EQ(bytesOf(rebuilt), bytesOf(ring));
    EXPECT_TRUE(rebuilt.validate());

    RingContent iris;
    iris.setIris(1000, 9000, 1, "T1-32");
    iris.toCustom();
    helper.publish(iris);
    helper.customRingFromMemory(rebuilt);
    EXPECT_EQ(bytesOf(rebuilt), bytesOf(iris));

    helper.clearRing();
    EXPECT_FALSE(planner.CustomRingActive);
    EXPECT_EQ(planner.RingTableValueListSize, 0);
    EXPECT_EQ(planner.RingSectionPosition0, -1.0f);
    EXPECT_EQ(dynamic.PreMarkedIrisOpen, -1);
    helper.customRingFromMemory(rebuilt);
    EXPECT_TRUE(rebuilt.isCustomEmpty()) << "an empty table is an empty custom ring";

    // An axis another program left that no custom ring can have.
    planner.RingTableValueListSize = 2;
    planner.RingProgrammingAxis = gen::Axis::Filter;
    EXPECT_THROW(helper.customRingFromMemory(rebuilt), std::runtime_error);
}

TEST_F(RingWorld, IrisEntries)
{
    struct Case {
        float value;
        float tNumber;
        const char* text;
    };
    // Iris values count 1000 to a stop, with 1000 as T1, so 5000 is four stops on, T4. Full stops
    // get the engraved number, 2.8 and not 2.828, while values between them are calculated: 5500
    // gives about 4.76, shown as 4.8.
    const Case cases[] = {
        { 5000.0f, 4.0f, "4" },
        { 4000.0f, 2.8f, "2.8" },
        { 5500.0f, Calculations::irisValueToTStop(5500), "4.8" },
        { 1000.0f, 1.0f, "1" },
        { -2.0f, 0.0f, "CL" }, // the close position has no T-number
    };
    for (const Case& c : cases) {
        // The entry starts zeroed and must get its point before it is formatted, since the text is
        // made from the values already in it.
        gen::ScaleValues entry {};
        setIrisPoint(entry, 1234, c.value);
        formatIris(entry);
        EXPECT_EQ(entry.EngravedValue, c.tNumber) << c.value;
        EXPECT_EQ(entry.InterpolEngravedVal, c.value);
        EXPECT_EQ(entry.EncoderValue, 1234);
        EXPECT_STREQ(entry.PrimaryEngravedValueAsString, c.text) << c.value;
    }
}

TEST_F(RingWorld, FocusEntries)
{
    struct Case {
        float value; // 1 / metres
        int unit;
        const char* primary;
        const char* secondary;
    };
    // Unit 0 is metres and unit 1 feet and inches. 1 m is 39.37 inches, which gives 3 and 3, while
    // one exact foot leaves the inches empty. 1 / 0.45 has no exact float, so the text has to be
    // rounded to come back to 0.45.
    const Case cases[] = {
        { 0.0f, 0, "∞", "" },       { 0.0f, 1, "∞", "" },   { 1.0f, 1, "3", "3" },
        { 1.0f / 0.45f, 0, "0.45", "" }, { 2.0f, 0, "0.5", "" }, { 1.0f / 3.0f, 0, "3", "" },
        { 1.0f / 0.3048f, 1, "1", "" },
    };
    for (const Case& c : cases) {
        gen::ScaleValues entry {};
        setFocusPoint(entry, 100, c.value);
        formatFocus(entry, c.unit);
        EXPECT_STREQ(entry.PrimaryEngravedValueAsString, c.primary) << c.value << " unit " << c.unit;
        EXPECT_STREQ(entry.SecondaryEngravedValueAsString, c.secondary) << c.value << " unit " << c.unit;
    }
    gen::ScaleValues infinity {};
    setFocusValue(infinity, 0.0f);
    EXPECT_EQ(infinity.EngravedValue, std::numeric_limits<float>::infinity());
}

TEST_F(RingWorld, RingTablePrintsAndNamesEscape)
{
    helper.publish(twoPointFocus());
    testing::internal::CaptureStdout();
    // The argument is only the heading; the rows come from the table published before, and they
    // show the reciprocal values and not the distances.
    helper.printCustomRing("Two");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Custom Ring: Two\n    0    0.00\n20000    0.25\n45000    1.00\n65535    2.00\n");

    // Each double quote becomes two single ones, so the string, changed in place, grows by one
    // character for each quote it held.
    std::string name = "10\" \"x\"";
    RingHelper::escapeQuotes(name);
    EXPECT_EQ(name, "10'' ''x''");
}
