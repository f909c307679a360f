// The enumerations converted between shared memory and the motor bus: every valid value by
// its number, and what comes of a value outside an enumeration (another program or the bus
// may hand over any number): a logged fallback for axis and update state, an error thrown
// for motor side and filter mode.

#include "VLinkDataTypeConverter.h"

#include "TestRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace VLinkDataTypeConverter;
using testing::HasSubstr;

namespace {

// This process's log lines since the last call.
std::string newLog()
{
    // The read position lasts for the whole process and is shared by all the tests here, so each
    // call consumes what it returns: a second call straight after gives "" unless something was
    // logged in between.
    static size_t seen = 0;
    const std::string all = testsupport::readFile(testsupport::TestRoot::process().logFile());
    // substr throws when its start lies past the end; the min makes a log file that has become
    // shorter yield "" instead.
    const std::string fresh = all.substr(std::min(seen, all.size()));
    seen = all.size();
    return fresh;
}

TEST(BusConversions, AxisToTheBus)
{
    struct Case {
        uint32_t axis;
        VLinkDataTypes::Axis bus;
        // Text the log must contain, or nullptr when the conversion must log nothing at all.
        const char* log;
    };
    // The last row's number is logged as signed 32 bits: 0xFFFFFFFF goes in and the message ends
    // in -1.
    const Case cases[] = {
        { 0, VLinkDataTypes::None, nullptr },
        { 1, VLinkDataTypes::Focus, nullptr },
        { 2, VLinkDataTypes::Iris, nullptr },
        { 3, VLinkDataTypes::Zoom, nullptr },
        { 4, VLinkDataTypes::AUX, nullptr },
        { 5, VLinkDataTypes::ZVJ, nullptr },
        { 6, VLinkDataTypes::Filter, nullptr },
        // The manual axes have no motor on the bus.
        { 7, VLinkDataTypes::None, nullptr },
        { 8, VLinkDataTypes::None, nullptr },
        { 9, VLinkDataTypes::None, "Missing convertion for axis, and value is out of boundary: 9" },
        { 0xFFFFFFFF, VLinkDataTypes::None, "Missing convertion for axis, and value is out of boundary: -1" },
    };
    // Discards what earlier tests logged; otherwise the first row, which expects an empty log,
    // would see their lines.
    newLog();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.axis);
        EXPECT_EQ(toVLink(gen::Axis(c.axis)), c.bus);
        // Read once into a variable, since two expectations look at the same text and a second
        // read would find it already consumed.
        const std::string log = newLog();
        if (c.log) {
            EXPECT_THAT(log, HasSubstr(c.log));
            EXPECT_THAT(log, HasSubstr("Error"));
        } else {
            EXPECT_EQ(log, "");
        }
    }
}

TEST(BusConversions, AxisFromTheBus)
{
    // The two directions are not symmetric: 7 converts silently to None on the way to the bus, but
    // coming from the bus it is the first number logged as an error.
    newLog();
    for (int32_t axis = 0; axis <= 6; ++axis)
        EXPECT_EQ(toGen(VLinkDataTypes::Axis(axis)), gen::Axis(axis));
    EXPECT_EQ(newLog(), "");
    for (int32_t axis : { 7, -1, 1000 }) {
        SCOPED_TRACE(axis);
        EXPECT_EQ(toGen(VLinkDataTypes::Axis(axis)), gen::Axis::Off);
        EXPECT_THAT(newLog(), HasSubstr("Missing convertion for VLinkDataTypes::Axis: " + std::to_string(axis)));
    }
}

TEST(BusConversions, UpdateStateFromTheBus)
{
    newLog();
    for (int32_t state = 0; state <= 13; ++state)
        EXPECT_EQ(toGen(VLinkDataTypes::UpdateState(state)), gen::UpdateState(state));
    // The loop above compares numbers only; these two lines also hold the named values of both
    // enumerations together, so renumbering one side shows.
    EXPECT_EQ(toGen(VLinkDataTypes::UpdateState::InProgress), gen::UpdateState::InProgress);
    EXPECT_EQ(toGen(VLinkDataTypes::UpdateState::DeviceNotFound), gen::UpdateState::DeviceNotFound);
    EXPECT_EQ(newLog(), "");
    for (int32_t state : { 14, -1 }) {
        SCOPED_TRACE(state);
        EXPECT_EQ(toGen(VLinkDataTypes::UpdateState(state)), gen::UpdateState::Failed);
        EXPECT_THAT(newLog(), HasSubstr("Missing convertion for VLinkDataTypes::UpdateState: " + std::to_string(state)));
    }
}

// A conversion that must throw, with its text in the error and in the log.
template <typename Convert>
void expectThrows(Convert convert, const std::string& text)
{
    // Emptied first so that the text found at the end was logged by this conversion and not by the
    // one before.
    newLog();
    try {
        convert();
        // Records the failure without leaving the function, so the log is still checked when
        // nothing was thrown.
        ADD_FAILURE() << "no error for: " << text;
    } catch (const std::runtime_error& error) {
        EXPECT_THAT(error.what(), HasSubstr(text));
    }
    EXPECT_THAT(newLog(), HasSubstr(text));
}

TEST(BusConversions, MotorSideBothWaysAndNothingElse)
{
    EXPECT_EQ(toVLink(gen::MotorSide::Left), VLinkDataTypes::Left);
    EXPECT_EQ(toVLink(gen::MotorSide::Right), VLinkDataTypes::Right);
    EXPECT_EQ(toGen(VLinkDataTypes::Left), gen::MotorSide::Left);
    EXPECT_EQ(toGen(VLinkDataTypes::Right), gen::MotorSide::Right);
    // The wording differs by direction, so the expected text also shows which of the two
    // conversions threw.
    expectThrows([] { toVLink(gen::MotorSide(2)); },
                 "Missing convertion for motor side, and value is out of boundary: 2");
    expectThrows([] { toGen(VLinkDataTypes::Motorside(-1)); }, "Missing convertion for VLinkDataTypes::Motorside: -1");
    expectThrows([] { toGen(VLinkDataTypes::Motorside(2)); }, "Missing convertion for VLinkDataTypes::Motorside: 2");
}

TEST(BusConversions, FilterModeBothWaysAndNothingElse)
{
    const std::pair<gen::CinefadeMode, VLinkDataTypes::CinefadeMode> modes[] = {
        { gen::CinefadeMode::Rotapola, VLinkDataTypes::CinefadeMode::Rotapola },
        { gen::CinefadeMode::VariND, VLinkDataTypes::CinefadeMode::VariND },
        { gen::CinefadeMode::Cinefade, VLinkDataTypes::CinefadeMode::Cinefade },
    };
    for (const auto& [shared, bus] : modes) {
        EXPECT_EQ(toVLink(shared), bus);
        EXPECT_EQ(toGen(bus), shared);
        // Equal numbers are demanded on top of the mapping: a switch by name would still pass the
        // two checks above if one enumeration were renumbered.
        EXPECT_EQ(int(bus), int(shared)) << "the wrapper's numbers";
    }
    // Unlike the motor side, both directions use the same wording here, so only the number tells
    // the cases apart.
    expectThrows([] { toVLink(gen::CinefadeMode(3)); }, "Missing convertion for CinefadeMode: 3");
    expectThrows([] { toGen(VLinkDataTypes::CinefadeMode(3)); }, "Missing convertion for CinefadeMode: 3");
    expectThrows([] { toGen(VLinkDataTypes::CinefadeMode(-1)); }, "Missing convertion for CinefadeMode: -1");
}

} // namespace
