// The motor records of MemMotors and their neighbours: every setter, for every axis number,
// writes only its own field of that axis and announces it with that axis's events; axes an
// operation does not serve change nothing, some of them with a "Missing implementation" line.

#include "AccessWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <vector>

using accesstest::AccessWorld;
using accesstest::ByteRange;
using accesstest::SharedBlock;
using Access = SharedMemProtocolAccess;
using Ids = std::vector<uint32_t>;

namespace {

// Axis numbers are plain ints because the accessors take an int, which lets the tests pass 0, 100
// or -1 as well. recordAt and recordEvent turn them into positions by subtracting 1.
constexpr int focus = 1, iris = 2, zoom = 3, aux = 4, zvj = 5, cinefade = 6;

// Holds for axes 1 to 6 only. The records lie back to back at 96 bytes each from the start of the
// motors block: iris (2) is at 96, zvj (5) at 384, cinefade (6) at 480. Axis 0 would wrap round to
// a huge size_t.
size_t recordAt(int axis)
{
    return size_t(axis - 1) * 96;
}

// Record events go up in twos: focus 197, iris 199, cinefade 207. The even numbers between them,
// 198 to 206, are the torque events listed in the torque table below.
uint32_t recordEvent(int axis)
{
    return uint32_t(197 + 2 * (axis - 1));
}

// Per axis 1..6 the offset and event of a setting variable; 0 where the axis has none.
struct Setting {
    // Indexed by axis - 1 and counted from the start of whichever block the caller hands to
    // setting(). The table itself doesn't say which block that is.
    size_t offsets[6];
    // A 0 is filler, not an event. An effect built for such an axis would expect a write at offset
    // 0 and an event 0, so the served lists must leave that axis out.
    uint32_t events[6];
};
// The offsets are listed because they follow no even step: focus to iris is 26 bytes, iris to zoom
// 28, so no formula like recordAt fits. ZVJ has no entry in this table or the four after it.
constexpr Setting startCalibSet { { 582, 608, 636, 664, 0, 693 }, { 209, 216, 223, 230, 0, 238 } };
constexpr Setting skipCalibSet { { 584, 612, 640, 668, 0, 696 }, { 210, 217, 224, 231, 0, 239 } };
constexpr Setting gearTeethAutoSet { { 588, 616, 644, 672, 0, 700 }, { 211, 218, 225, 232, 0, 240 } };
constexpr Setting gearTeethSet { { 592, 620, 648, 676, 0, 704 }, { 212, 219, 226, 233, 0, 241 } };
constexpr Setting sideSet { { 596, 624, 652, 680, 0, 708 }, { 213, 220, 227, 234, 0, 242 } };
// Offsets into the persistent block, unlike the tables above, which belong to the motors block.
// Here ZVJ has an entry and cinefade has none.
constexpr Setting torque { { 44, 48, 52, 56, 60, 0 }, { 198, 200, 202, 204, 206, 0 } };
// Offsets into the dynamic block; only focus to AUX have one. SettingsTheMotorsAreSent reads the
// AUX entry back at 168.
constexpr Setting overrideForGui { { 156, 160, 164, 168, 0, 0 }, { 69, 70, 71, 72, 0, 0 } };

// The words expected in a "missing implementation" line. Axis 6 is "Filter" here, although its
// change messages say "Cinefade". Outside 0 to 8 the result is null and check() prints the number
// instead, as in "for 100 axis.".
const char* axisName(int axis)
{
    static const char* const names[] = { "Off", "Focus", "Iris", "Zoom", "AUX", "ZVJ", "Filter", "ManualTStop",
                                         "ManualFocalLength" };
    return axis >= 0 && axis <= 8 ? names[axis] : nullptr;
}

// Both ends are included, so range(1, 4) is focus to AUX. A start above the end gives an empty
// list.
std::vector<int> range(int from, int to)
{
    std::vector<int> axes;
    for (int axis = from; axis <= to; ++axis)
        axes.push_back(axis);
    return axes;
}

bool contains(const std::vector<int>& axes, int axis)
{
    return std::find(axes.begin(), axes.end(), axis) != axes.end();
}

// Runs table-driven checks of the setters. An Operation describes one setter, which axes it serves
// and what it may touch; check() calls it for one axis and compares the bytes of three blocks, the
// published events and the log with that description.
class MotorRecords : public AccessWorld {
protected:
    // Bytes an operation may write: a block and a range in it.
    struct Region {
        // A pointer to member, not to a block, so that the static helpers and the effect lambdas
        // can name a block without a fixture object. check() resolves it through this.
        SharedBlock* AccessWorld::*block;
        ByteRange bytes;
    };
    // What a served call must leave behind: each region changed at least in part, nothing changed
    // outside them, and exactly these events in this order, repeats included.
    struct Effect {
        std::vector<Region> regions;
        Ids events;
    };
    // An axis in neither served nor reported must change nothing, post nothing and log no
    // "missing" line. Axis 0 is such a case for setCalActive.
    struct Operation {
        const char* name;
        std::function<void(int axis)> call;
        std::vector<int> served;
        std::vector<int> reported;
        std::string missing; // then the axis's name
        std::string missingEnd;
        // Called only for axes in served, so the lambdas index the Setting tables with axis - 1
        // without a check of their own.
        std::function<Effect(int axis)> effect;
    };

    // The range is half open: field 32 of width 4 on iris gives bytes 128 up to, but not
    // including, 132.
    static Region recordField(int axis, size_t offset, size_t width)
    {
        const size_t at = recordAt(axis) + offset;
        return { &AccessWorld::motorsBlock, { at, at + width } };
    }

    static Region setting(SharedBlock* AccessWorld::*block, const Setting& s, int axis, size_t width)
    {
        const size_t at = s.offsets[axis - 1];
        return { block, { at, at + width } };
    }

    // One field of the record, announced by the record's event.
    static std::function<Effect(int)> field(size_t offset, size_t width)
    {
        // Captures by copy because the returned function outlives this call; references to offset
        // and width would dangle by the time check() uses it.
        return [=](int axis) { return Effect { { recordField(axis, offset, width) }, { recordEvent(axis) } }; };
    }

    // Runs one setter on one axis against a clean start, then tests in both directions: every
    // changed byte must be allowed, and every allowed region must have changed. The events and the
    // log are compared last.
    void check(const Operation& op, int axis)
    {
        SCOPED_TRACE(testing::Message() << op.name << " on axis " << axis);
        // The same setter has just run on other axes, and a value that is already stored is
        // neither written nor announced again. Without the clearing, a correct setter could look
        // as if it did nothing.
        clearBlocks();
        // Called for its side effect: it takes the events gathered so far, and newLog() does the
        // same for the log. What is read after the call then belongs to that call alone.
        published();
        newLog();
        SharedBlock* AccessWorld::*const blocks[] = { &AccessWorld::motorsBlock, &AccessWorld::persistentBlock,
                                                      &AccessWorld::dynamicBlock };
        // All three blocks are recorded even when the operation should touch one, so that a stray
        // write into another block is found too.
        std::vector<std::vector<uint8_t>> before;
        for (auto block : blocks)
            before.push_back((this->*block)->snapshot());

        op.call(axis);

        const bool served = contains(op.served, axis);
        // An axis that is not served gets an empty effect, which turns the checks below into "no
        // byte changed and no event posted".
        const Effect effect = served ? op.effect(axis) : Effect {};
        for (size_t b = 0; b < std::size(blocks); ++b) {
            // Compares contents, so a write that stores the value already there doesn't show. The
            // calls in the table therefore use values that differ from a cleared field.
            const std::vector<ByteRange> changed = accesstest::changedRanges(before[b], (this->*blocks[b])->snapshot());
            for (const ByteRange& range : changed) {
                // The changed range must fit inside a single region. A range reaching across two
                // allowed regions fails, since the bytes between them belong to neither.
                const bool allowed = std::any_of(effect.regions.begin(), effect.regions.end(), [&](const Region& r) {
                    return r.block == blocks[b] && r.bytes.begin <= range.begin && range.end <= r.bytes.end;
                });
                EXPECT_TRUE(allowed) << "wrote " << range << " of block " << b;
            }
            for (const Region& r : effect.regions) {
                if (r.block != blocks[b])
                    continue;
                // An overlap is enough here, because a small value changes only part of its field:
                // storing 3 in a cleared four-byte field alters one byte.
                const bool written = std::any_of(changed.begin(), changed.end(), [&](const ByteRange& range) {
                    return range.begin < r.bytes.end && r.bytes.begin < range.end;
                });
                EXPECT_TRUE(written) << "left " << r.bytes << " of block " << b;
            }
        }
        // Compares the whole list, so the order counts and so does an event posted twice, as
        // setGearTeeth does with the record's event.
        EXPECT_EQ(publishedIds(), effect.events);

        const std::string log = newLog();
        if (contains(op.reported, axis)) {
            const char* name = axisName(axis);
            // Built from the pieces of the Operation: for setState on axis 9 it reads "Motor -
            // SetState: Missing implementation for 9 axis.".
            const std::string line = op.missing + (name ? name : std::to_string(axis)) + op.missingEnd;
            EXPECT_NE(log.find(line), std::string::npos) << "expected \"" << line << "\" in\n" << log;
        } else {
            // Searches without the first letter, so the word is found whether it is written with a
            // capital or not.
            EXPECT_EQ(log.find("issing"), std::string::npos) << log;
        }
    }
};

} // namespace

// Runs each operation of the table on every motor axis and on numbers around and far outside them.
// A new setter needs only a new row: its name, the call, the served axes, the reported axes, the
// log text and the effect.
TEST_F(MotorRecords, EachSetterWritesOnlyItsFieldOfItsAxis)
{
    const std::vector<int> allMotors = range(1, 6), zvjAndBefore = range(1, 5), focusToAux = range(1, 4);
    const std::vector<int> manual = range(7, 8), cinefadeToManual = range(6, 8), zvjToManual = range(5, 8);
    // Only setState and setConnectionState report these numbers. The two stay silent on 0, 7 and
    // 8, while most other setters do the reverse and report 7 and 8 but say nothing about 9, 100
    // and -1.
    const std::vector<int> beyond = { 9, 100, -1 };
    const std::string missing = "Missing Implementation for ";

    const std::vector<Operation> operations = {
        { "setCalActive", [this](int a) { access.setCalActive(a, true); }, allMotors, manual,
          "Motor - SetCalActive: Missing implementation for ", "", field(0, 1) },
        { "setCalRequest", [this](int a) { access.setCalRequest(a, true); }, allMotors, manual,
          "Motor - SetCalRequest: Missing implementation for ", "", field(1, 1) },
        { "setCalSkippable", [this](int a) { access.setCalSkippable(a, true); }, allMotors, manual,
          "Motor - SetCalSkippable: Missing implementation for ", "", field(2, 1) },
        { "setOffsetActive", [this](int a) { access.setOffsetActive(a, true); }, { 1, 2, 3, 4, 6 }, manual, missing, "",
          field(4, 1) },
        { "setSoftBndActive", [this](int a) { access.setSoftBndActive(a, true); }, allMotors, manual,
          "Motor - SetSoftBndActive: Missing implementation for ", "", field(56, 1) },
        { "setManualCalib", [this](int a) { access.setManualCalib(a, true); }, zvjAndBefore, manual,
          "Motor - SetManualCalib: Missing implementation for ", "", field(72, 1) },
        { "setMotorOnBnd", [this](int a) { access.setMotorOnBnd(a, true); }, zvjAndBefore, cinefadeToManual,
          "Motor - SetMotorOnBnd: Missing implementation for ", "", field(80, 1) },
        { "setUpperLimit", [this](int a) { access.setUpperLimit(a, 40000); }, zvjAndBefore, manual,
          "Motor - SetUpperLimits: Missing implementation for ", "", field(32, 4) },
        { "setLowerLimit", [this](int a) { access.setLowerLimit(a, 100); }, zvjAndBefore, manual,
          "Motor - SetLowerLimits: Missing implementation for ", "", field(36, 4) },
        { "setUpperSoftLimit", [this](int a) { access.setUpperSoftLimit(a, 500); }, zvjAndBefore, manual,
          "Motor - SetUpperSoftLimits: Missing implementation for ", "",
          [](int a) { return Effect { { recordField(a, 40, 4), recordField(a, 48, 4) }, { recordEvent(a) } }; } },
        { "setLowerSoftLimit", [this](int a) { access.setLowerSoftLimit(a, 500); }, zvjAndBefore, manual,
          "Motor - SetLowerSoftLimits: Missing implementation for ", "",
          [](int a) { return Effect { { recordField(a, 44, 4), recordField(a, 52, 4) }, { recordEvent(a) } }; } },
        { "setSoftBndRequest", [this](int a) { access.setSoftBndRequest(a, 3); }, zvjAndBefore, cinefadeToManual,
          "Motor - SetSoftBndRequest: Missing implementation for ", "", field(76, 4) },
        { "decrementSoftBndRequest", [this](int a) { access.decrementSoftBndRequest(a); }, zvjAndBefore,
          cinefadeToManual, "Motor - DecrementSoftBndRequest: Missing implementation for ", "", field(76, 4) },
        { "setState", [this](int a) { access.setState(a, gen::MotorStatus::Present); }, allMotors, beyond,
          "Motor - SetState: Missing implementation for ", " axis.", field(20, 4) },
        { "setConnectionState", [this](int a) { access.setConnectionState(a, gen::MotorConnection::ConnectedToCable); },
          allMotors, beyond, "Motor - SetConnectionState: Missing implementation for ", " - ConnectedToCable",
          field(24, 4) },
        { "setSide", [this](int a) { access.setSide(a, gen::MotorSide::Right); }, allMotors, manual,
          "Motor - SetRight: Missing implementation for ", "",
          [](int a) {
              // The side is kept in the record and, except for ZVJ, a second time among the
              // settings. For iris that means bytes 124 to 128 with event 199, then 624 to 628
              // with event 220.
              Effect effect { { recordField(a, 28, 4) }, { recordEvent(a) } };
              // ZVJ's entry in sideSet is filler, so adding it would demand a write at offset 0.
              if (a != zvj) {
                  effect.regions.push_back(setting(&AccessWorld::motorsBlock, sideSet, a, 4));
                  effect.events.push_back(sideSet.events[a - 1]);
              }
              return effect;
          } },
        { "setGearTeeth", [this](int a) { access.setGearTeeth(a, 0x8C); }, zvjAndBefore, manual,
          "Motor - SetGearTeeth: Missing implementation for ", "",
          [](int a) {
              // The record's event comes once for the detection flag and once for the count. ZVJ
              // has no copies among the settings, so its list is just 205 twice.
              if (a == zvj)
                  return Effect { { recordField(a, 12, 1), recordField(a, 16, 4) },
                                  { recordEvent(a), recordEvent(a) } };
              // Each record field is followed by its copy among the settings, which interleaves
              // the events: focus gives 197, 211, 197, 212.
              return Effect { { recordField(a, 12, 1), recordField(a, 16, 4),
                                setting(&AccessWorld::motorsBlock, gearTeethAutoSet, a, 1),
                                setting(&AccessWorld::motorsBlock, gearTeethSet, a, 4) },
                              { recordEvent(a), gearTeethAutoSet.events[a - 1], recordEvent(a),
                                gearTeethSet.events[a - 1] } };
          } },
        { "setCalStart", [this](int a) { access.setCalStart(a, true); }, focusToAux, zvjToManual,
          "Motor - SetCalStart: Missing implementation for ", "",
          [](int a) {
              // Touches no motor record: the request lives only among the settings and has its own
              // event, 209 for focus.
              return Effect { { setting(&AccessWorld::motorsBlock, startCalibSet, a, 1) },
                              { startCalibSet.events[a - 1] } };
          } },
        { "resetSkipCalibSet", [this](int a) { access.resetSkipCalibSet(a); }, focusToAux, zvjToManual, missing, "",
          [](int a) {
              // check() clears the blocks first and then demands a changed byte here, so the value
              // this reset stores is not the one a cleared field holds.
              return Effect { { setting(&AccessWorld::motorsBlock, skipCalibSet, a, 4) },
                              { skipCalibSet.events[a - 1] } };
          } },
        { "setTorque", [this](int a) { access.setTorque(a, 3); }, zvjAndBefore, {}, "", "",
          [](int a) {
              // The level goes to the persistent block only. Axes without a torque are ignored
              // without a log line, hence the empty reported list.
              return Effect { { setting(&AccessWorld::persistentBlock, torque, a, 4) }, { torque.events[a - 1] } };
          } },
        { "setOverrideForGui", [this](int a) { access.setOverrideForGui(a, 1); }, focusToAux, manual, missing, "",
          [](int a) {
              return Effect { { setting(&AccessWorld::dynamicBlock, overrideForGui, a, 4) },
                              { overrideForGui.events[a - 1] } };
          } },
    };
    // 0 and 7 to 9 sit just outside the motor axes; 100 and -1 would reach far outside a table if
    // used as an index unchecked.
    for (const Operation& op : operations)
        for (int axis : { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 100, -1 })
            check(op, axis);
}

// Each call is made twice: the first must log its line, the second finds the value already stored
// and must not log it again.
TEST_F(MotorRecords, ChangesAreLoggedWithTheAxisWord)
{
    struct Case {
        std::function<void()> call;
        const char* line;
    };
    // The blocks are not cleared between rows, so the order matters: the skippable flag comes
    // first because the next row sets focus calibrating, which would stop it from being stored.
    // The last row stores a status with no name, and the log shows its number.
    const std::vector<Case> cases = {
        { [this] { access.setCalSkippable(aux, true); }, "AUX cal skippable: true" },
        { [this] { access.setCalActive(focus, true); }, "Focus cal active: true" },
        { [this] { access.setCalRequest(iris, true); }, "Iris cal request: true" },
        { [this] { access.setLowerLimit(zvj, 12); }, "ZVJ lower limit: 12" },
        { [this] { access.setUpperSoftLimit(zoom, 700); }, "Zoom soft upper limit: 700" },
        { [this] { access.setLowerSoftLimit(focus, 9); }, "Focus soft lower limit: 9" },
        { [this] { access.setState(zoom, gen::MotorStatus::Absent); }, "Zoom motor is: Absent" },
        { [this] { access.setConnectionState(cinefade, gen::MotorConnection::ConnectedToModem); },
          "Cinefade motor connection is: ConnectedToModem" },
        { [this] { access.setSide(iris, gen::MotorSide::Right); }, "Change Iris side to Right" },
        { [this] { access.setSide(cinefade, gen::MotorSide::Right); }, "Cinefade Zoom side to Right" },
        { [this] { access.setCalStart(aux, true); }, "AUX start calib: true" },
        { [this] { access.setState(focus, gen::MotorStatus(9)); }, "Focus motor is: 9" },
    };
    for (const Case& c : cases) {
        newLog();
        c.call();
        const std::string log = newLog();
        EXPECT_NE(log.find(c.line), std::string::npos) << c.line << " in\n" << log;
        c.call();
        EXPECT_EQ(newLog().find(c.line), std::string::npos) << "an unchanged value is not logged: " << c.line;
    }
}

// The flag of the sixth record starts at 480, so it lies at 536, and its event is 197 + 10 = 207.
// Setting it again must neither post nor log.
TEST_F(MotorRecords, CinefadeSoftLimitFlag)
{
    access.setSoftBndActive(cinefade, true);
    EXPECT_EQ(motorsBlock->read<uint8_t>(480 + 56), 1);
    EXPECT_EQ(publishedIds(), (Ids { 207 }));
    EXPECT_NE(newLog().find("Cinefade soft upper limit active: true"), std::string::npos);
    access.setSoftBndActive(cinefade, true);
    EXPECT_TRUE(published().empty());
    EXPECT_EQ(newLog().find("Cinefade soft"), std::string::npos);
}

// The fraction is the limit's place between the lower and the upper bound, (value - lower) /
// (upper - lower). With bounds 1000 and 0, a value of 250 gives -750 / -1000 = 0.75, so reversed
// bounds work as well.
TEST_F(MotorRecords, SoftLimitsAsFractionsOfTheCalibratedRange)
{
    struct Case {
        int lower;
        int upper;
        int value;
        float upperFraction;
        float lowerFraction;
    };
    // Equal bounds would divide by zero; they give the fixed fractions 2.0 and -1.0, both outside
    // 0 to 1. The last row spans more than an int can hold, so a difference taken in int would
    // overflow.
    const Case cases[] = {
        { 100, 100, 500, 2.0f, -1.0f },
        { 0, 1000, 500, 0.5f, 0.5f },
        { 1000, 0, 250, 0.75f, 0.75f },
        { INT_MIN, INT_MAX, 0, 0.5f, 0.5f },
    };
    for (const Case& c : cases) {
        motors->FocusMotor.BndLower = c.lower;
        motors->FocusMotor.BndUpper = c.upper;
        // Stores the upper limit beforehand, so the setter sees an unchanged value and must still
        // work out the fraction from the new bounds.
        motors->FocusMotor.SoftBndUpper = c.value;
        access.setUpperSoftLimit(focus, c.value);
        access.setLowerSoftLimit(focus, c.value);
        EXPECT_EQ(motorsBlock->read<float>(48), c.upperFraction) << c.lower << ".." << c.upper;
        EXPECT_EQ(motorsBlock->read<float>(52), c.lowerFraction) << c.lower << ".." << c.upper;
        EXPECT_EQ(motorsBlock->read<int32_t>(44), c.value);
    }
    // The fraction is written in place; only a changed limit is announced.
    motors->FocusMotor.BndLower = 0;
    // The last row left the upper soft limit at 0. Setting 0 again is no change, yet the fraction
    // must go from 0.5 to 0 / 2000 = 0.
    motors->FocusMotor.BndUpper = 2000;
    published();
    access.setUpperSoftLimit(focus, 0);
    EXPECT_EQ(motorsBlock->read<float>(48), 0.0f);
    EXPECT_TRUE(published().empty());
}

// A motor can't be made skippable while any of focus to AUX calibrates, whether by its own
// CalActive flag or as the manual calibration axis. ZVJ counts in neither way.
TEST_F(MotorRecords, NoSkippableCalibrationWhileAnotherCalibrates)
{
    struct Case {
        const char* name;
        std::function<void()> prepare;
        int axis;
        bool stored;
    };
    const std::vector<Case> cases = {
        { "nothing calibrates", nullptr, zoom, true },
        { "focus calibrates", [this] { motors->FocusMotor.CalActive = 1; }, zoom, false },
        { "AUX calibrates", [this] { motors->AUXMotor.CalActive = 1; }, cinefade, false },
        { "a manual calibration of focus", [this] { motors->ManualCalibrationAxis = gen::Axis::Focus; }, zoom, false },
        { "ZVJ calibrating does not count", [this] { motors->ZVJMotor.CalActive = 1; }, zoom, true },
        { "a manual calibration of ZVJ does not count",
          [this] { motors->ManualCalibrationAxis = gen::Axis::ZVJ; }, iris, true },
    };
    for (const Case& c : cases) {
        // Undoes the prepare step of the row before; a calibration left active would block the
        // rows that expect the flag to be stored.
        clearBlocks();
        if (c.prepare)
            c.prepare();
        access.setCalSkippable(c.axis, true);
        EXPECT_EQ(motorsBlock->read<uint8_t>(recordAt(c.axis) + 2), uint8_t(c.stored)) << c.name;
    }
}

// No CalActive flag is set in the loop, so a true answer can come only from ManualCalibrationAxis.
// For ZVJ that is not enough; it needs its own flag, which is set after the loop.
TEST_F(MotorRecords, CalActiveCountsManualCalibrationsOfFocusToAux)
{
    for (int axis = 1; axis <= 5; ++axis) {
        motors->ManualCalibrationAxis = gen::Axis(axis);
        EXPECT_EQ(access.getCalActive(axis), axis != zvj) << axis;
    }
    motors->ManualCalibrationAxis = gen::Axis::Off;
    motors->ZVJMotor.CalActive = 1;
    EXPECT_TRUE(access.getCalActive(zvj));
    EXPECT_FALSE(access.getCalActive(cinefade));
}

// takeCalStart clears a request and then starts a hold-off that is counted in calls, not in time.
// Twenty calls use it up, whether or not a request is waiting.
TEST_F(MotorRecords, StartRequestsAreTakenOnceWithAHoldOff)
{
    motors->IrisStartCalibSet = 1;
    EXPECT_TRUE(access.takeCalStart(iris));
    EXPECT_EQ(motorsBlock->read<uint8_t>(608), 0);
    EXPECT_EQ(publishedIds(), (Ids { 216 }));
    EXPECT_TRUE(access.isCalStartHoldOff(iris));

    // A new request within the hold-off is reported on every call and left set...
    motors->IrisStartCalibSet = 1;
    // Through the hold-off the answer stays true but the flag stays set, so no request is lost.
    // The twentieth call ends the hold-off without clearing the flag.
    for (int call = 1; call <= 20; ++call) {
        EXPECT_TRUE(access.takeCalStart(iris)) << call;
        EXPECT_EQ(motorsBlock->read<uint8_t>(608), 1) << call;
    }
    EXPECT_FALSE(access.isCalStartHoldOff(iris));
    // ...and cleared by the call after it.
    EXPECT_TRUE(access.takeCalStart(iris));
    // This clearing starts the next hold-off, which the twenty calls below must use up before the
    // last check.
    EXPECT_EQ(motorsBlock->read<uint8_t>(608), 0);

    // Without a request the hold-off runs out all the same.
    for (int call = 0; call < 20; ++call)
        EXPECT_FALSE(access.takeCalStart(iris));
    EXPECT_FALSE(access.isCalStartHoldOff(iris));

    // Each axis has its own hold-off, and each object its own state.
    motors->FocusStartCalibSet = 1;
    // Works on the same blocks, so it takes the request that was set through motors, while the
    // hold-off it starts stays in this object and leaves access untouched.
    SharedMemProtocolAccess other(blocks());
    EXPECT_TRUE(other.takeCalStart(focus));
    EXPECT_FALSE(access.isCalStartHoldOff(focus));
    // ZVJ has no start request among the settings, so there is nothing to take.
    EXPECT_FALSE(access.takeCalStart(zvj));
}

// The top bit of the byte is the detection flag and the rest is the count: 0x8C gives 1 and 12,
// 0x0A gives 0 and 10. Both go into the record at 12 and 16 and into the focus settings at 588 and
// 592.
TEST_F(MotorRecords, GearTeethSplitIntoDetectionAndCount)
{
    access.setGearTeeth(focus, 0x8C);
    EXPECT_EQ(motorsBlock->read<uint8_t>(12), 1);
    EXPECT_EQ(motorsBlock->read<int32_t>(16), 12);
    EXPECT_EQ(motorsBlock->read<uint8_t>(588), 1);
    EXPECT_EQ(motorsBlock->read<int32_t>(592), 12);
    EXPECT_EQ(access.getGearTeethAct(focus), 12);
    EXPECT_TRUE(access.getGearTeethAutoSet(focus));
    EXPECT_EQ(access.getGearTeethSet(focus), 12);

    access.setGearTeeth(focus, 0x0A);
    EXPECT_EQ(motorsBlock->read<uint8_t>(12), 0);
    EXPECT_EQ(motorsBlock->read<int32_t>(16), 10);
    EXPECT_FALSE(access.getGearTeethAutoSet(focus));
}

// Levels 1 to 4 are stored as given. Anything else becomes 2, not the nearest end: 7 is stored as
// 2, not 4.
TEST_F(MotorRecords, TorqueLevelsOutsideTheRangeAreTwo)
{
    const std::pair<int, int32_t> levels[] = { { 7, 2 }, { 0, 2 }, { -1, 2 }, { 1, 1 }, { 4, 4 } };
    for (auto [level, stored] : levels) {
        access.setTorque(iris, level);
        EXPECT_EQ(persistentBlock->read<int32_t>(48), stored) << level;
    }
}

// When the focus motor becomes present and a pre-marked ring is set, event 59 is posted ahead of
// the record's 197. Repeating the state posts nothing, another axis posts only its own event, and
// with the ring at 0 there is no 59.
TEST_F(MotorRecords, FocusMotorPresentAnnouncesThePreMarkedRing)
{
    dynamic->PreMarkedRingMeter = 1.5f;
    access.setState(focus, gen::MotorStatus::Present);
    EXPECT_EQ(publishedIds(), (Ids { 59, 197 }));
    access.setState(focus, gen::MotorStatus::Present);
    EXPECT_TRUE(published().empty());
    access.setState(iris, gen::MotorStatus::Present);
    EXPECT_EQ(publishedIds(), (Ids { 199 }));

    dynamic->PreMarkedRingMeter = 0.0f;
    access.setState(focus, gen::MotorStatus::Absent);
    access.setState(focus, gen::MotorStatus::Present);
    EXPECT_EQ(publishedIds(), (Ids { 197, 197 }));
}

// The counter has no floor at zero: 1 minus 2 is stored as -1. The getter hands out only the low
// byte, so -1 reads as 0xFF.
TEST_F(MotorRecords, SoftLimitRequestsCountBelowZero)
{
    access.setSoftBndRequest(zoom, 1);
    access.decrementSoftBndRequest(zoom);
    access.decrementSoftBndRequest(zoom);
    EXPECT_EQ(motorsBlock->read<int32_t>(recordAt(zoom) + 76), -1);
    EXPECT_EQ(access.getMotorRequestSoftBnd(zoom), 0xFF);
    motors->ZoomMotor.MotorRequestSoftBnd = INT_MIN;
    access.decrementSoftBndRequest(zoom);
    // The lowest int wraps round to the highest instead of stopping. Plain signed arithmetic would
    // be undefined here.
    EXPECT_EQ(motorsBlock->read<int32_t>(recordAt(zoom) + 76), INT_MAX);
}

TEST_F(MotorRecords, Getters)
{
    for (int axis = 1; axis <= 6; ++axis) {
        // Reaches the records by offset, since the struct gives each its own member name. This
        // relies on the same spacing of 96 bytes that the setters are tested with.
        gen::Motor& record = *reinterpret_cast<gen::Motor*>(reinterpret_cast<char*>(motors) + recordAt(axis));
        record.CalRequest = 1;
        record.BndUpper = 1000 + axis;
        record.BndLower = 100 + axis;
        record.SoftBndUpper = 900 + axis;
        record.SoftBndLower = 200 + axis;
        record.SoftBndActive = 1;
        record.State = gen::MotorStatus::NewConnected;
        record.ConnectState = gen::MotorConnection::ConnectedToModem;
        record.MotorIsOnBoundary = 1;
        // More than one byte on purpose: the getter returns 0x05, the low byte alone.
        record.MotorRequestSoftBnd = 0x105;
    }
    for (int axis : { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 }) {
        SCOPED_TRACE(axis);
        const bool upToZvj = axis >= 1 && axis <= 5;
        // The cinefade record is filled like the others, but only the state and connection getters
        // read it. The rest answer 0, false or null for axis 6, so a nonzero answer would show
        // that they look beyond ZVJ.
        const bool anyMotor = axis >= 1 && axis <= 6;
        EXPECT_EQ(access.getCalRequest(axis), upToZvj);
        EXPECT_EQ(access.getUpperLimit(axis), upToZvj ? 1000 + axis : 0);
        EXPECT_EQ(access.getLowerLimit(axis), upToZvj ? 100 + axis : 0);
        EXPECT_EQ(access.getUpperSoftLimit(axis), upToZvj ? 900 + axis : 0);
        EXPECT_EQ(access.getLowerSoftLimit(axis), upToZvj ? 200 + axis : 0);
        EXPECT_EQ(access.getSoftBndActive(axis), upToZvj);
        EXPECT_EQ(access.getState(axis), anyMotor ? gen::MotorStatus::NewConnected : gen::MotorStatus::Unknown);
        EXPECT_EQ(access.isConnectedToModem(axis), anyMotor);
        EXPECT_FALSE(access.isConnectedToCable(axis));
        EXPECT_EQ(access.getMotorIsOnBoundary(axis), upToZvj);
        EXPECT_EQ(access.getMotorRequestSoftBnd(axis), upToZvj ? 5 : 0);
        EXPECT_EQ(access.getMotorRecord(axis) != nullptr, upToZvj);
    }
    // The fifth record, 4 * 96 bytes in. It shows that the pointer leads into shared memory and
    // not to a copy.
    EXPECT_EQ(reinterpret_cast<char*>(access.getMotorRecord(zvj)) - reinterpret_cast<char*>(motors), 384);

    newLog();
    access.getUpperLimit(cinefade);
    access.getCalActive(7);
    access.getSoftBndActive(8);
    const std::string log = newLog();
    EXPECT_NE(log.find("Motor - UpperLimits: Missing implementation for Filter"), std::string::npos) << log;
    EXPECT_NE(log.find("Motor - CalActive: Missing implementation for ManualTStop"), std::string::npos) << log;
    EXPECT_NE(log.find("Motor - SoftBndActive: Missing implementation for ManualFocalLength"), std::string::npos)
        << log;
}

TEST_F(MotorRecords, SettingsTheMotorsAreSent)
{
    // Only the low byte counts, so this reads as 3. It also differs from the persistent level of 1
    // set below, which shows that focus is read from the motors block and ZVJ from the persistent
    // one.
    motors->FocusTorqueSet = 0x103;
    motors->AUXTorqueSet = 4;
    persistent->ZVJTorque = 3;
    persistent->FocusTorque = 1;
    EXPECT_EQ(access.getTorque(focus), 3);
    EXPECT_EQ(access.getTorque(aux), 4);
    EXPECT_EQ(access.getTorque(zvj), 3);
    EXPECT_EQ(access.getTorque(cinefade), 0);

    motors->SetMotorLimitIris = 1;
    // Set, and still read as false: cinefade is not served and logs a line instead. AUX also
    // answers false, but without a line.
    motors->SetMotorLimitFilter = 1;
    newLog();
    EXPECT_FALSE(access.getSetMotorLimit(focus));
    EXPECT_TRUE(access.getSetMotorLimit(iris));
    EXPECT_FALSE(access.getSetMotorLimit(aux));
    EXPECT_EQ(newLog().find("issing"), std::string::npos) << "AUX has no limit request, and says nothing";
    EXPECT_FALSE(access.getSetMotorLimit(cinefade));
    EXPECT_NE(newLog().find("Missing Implementation for Filter"), std::string::npos);

    // A stored value that is none of the known priorities, such as 7, reads as Normal.
    const std::pair<uint32_t, gen::MotorPriorityForGui> priorities[] = {
        { 0, gen::MotorPriorityForGui::Normal },
        { 1, gen::MotorPriorityForGui::Override },
        { 2, gen::MotorPriorityForGui::Catch },
        { 7, gen::MotorPriorityForGui::Normal },
    };
    for (auto [stored, read] : priorities) {
        dynamic->OverrideZoomForGui = gen::MotorPriorityForGui(stored);
        EXPECT_EQ(access.getOverrideForGui(zoom), read) << stored;
    }
    // Bit 0 outranks bit 1: flags 3 store 1, flags 2 store 2, and with neither bit set, as in 4,
    // the result is 0.
    for (auto [flags, stored] : { std::pair { 3, 1u }, std::pair { 2, 2u }, std::pair { 4, 0u } }) {
        access.setOverrideForGui(aux, flags);
        EXPECT_EQ(dynamicBlock->read<uint32_t>(168), stored) << flags;
    }
}

TEST_F(MotorRecords, AxisAssignmentsAndSlots)
{
    persistent->KnobAssignment = gen::Axis::Focus;
    persistent->SliderAssignment = gen::Axis::Iris;
    persistent->ForcePadAssignment = gen::Axis::ZVJ;
    for (int axis = 0; axis <= 8; ++axis) {
        // An axis counts as assigned if the knob, the slider or the force pad has it. Only the
        // last of these matters to the two calls below.
        EXPECT_EQ(access.isAxisAssigned(axis), axis == focus || axis == iris || axis == zvj) << axis;
        EXPECT_EQ(access.isForcePadAxis(axis), axis == zvj) << axis;
        EXPECT_EQ(access.isNotForcePadAxis(axis), axis != zvj) << axis;
    }
    // Slots don't follow the axis numbers: zoom has 0, focus 1, iris 2, ZVJ 3 and AUX 4. Cinefade
    // and everything outside 1 to 5 get -1, which must not be used as an index.
    const int slots[] = { -1, 1, 2, 0, 4, 3, -1, -1, -1, -1 };
    for (int axis = 0; axis <= 9; ++axis)
        EXPECT_EQ(Access::axisSlot(axis), slots[axis]) << axis;
}

TEST_F(MotorRecords, PerObjectLatches)
{
    access.setLimitRequestPending(zoom, true);
    EXPECT_TRUE(access.isLimitRequestPending(zoom));
    EXPECT_FALSE(access.isLimitRequestPending(iris));
    // A second object on the same blocks doesn't see the pending request: the latch belongs to the
    // object and is not shared memory.
    EXPECT_FALSE(SharedMemProtocolAccess(blocks()).isLimitRequestPending(zoom));
    access.setLimitRequestPending(zoom, false);
    EXPECT_FALSE(access.isLimitRequestPending(zoom));

    // The state covers axes 0..5; other numbers change nothing and read as clear.
    for (int axis : { 6, 8, -1, 1000 }) {
        // Both setters must check the number before using it as an index; 1000 or -1 would
        // otherwise write outside the object's own state.
        access.setLimitRequestPending(axis, true);
        access.touchStatusTime(axis);
        EXPECT_FALSE(access.isLimitRequestPending(axis));
        EXPECT_FALSE(access.isCalStartHoldOff(axis));
    }
}
