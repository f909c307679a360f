// The bus wrapper's filter device: its modes, the set and safe-area states and the steps.

#include "VLinkWrapperFixture.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace wrappertest;

using Command = std::pair<uint16_t, uint32_t>;

struct FilterCase {
    const char* name;
    int mode;       // as the motor reports it
    uint8_t state;  // bit 3 the filter is set, bit 4 the safe area is on
    std::function<void(VLinkWrapper&)> act;
    std::optional<Command> sent;  // the command, or nothing
};

void PrintTo(const FilterCase& c, std::ostream* out)
{
    *out << c.name;
}

class VLinkFilterTest : public VLinkWrapperTest, public testing::WithParamInterface<FilterCase> {
protected:
    void joinFilter()
    {
        filter.identity = { 22, 142, 0x3456 };
        filter.functionKey = VLinkKeyFilter;
        // The filter motor is alone on the bus, so the count of one motor in the loop can only
        // mean this one.
        onBus = { &filter };
        for (int i = 0; i < 100 && wrapper.motorCount() < 1; ++i)
            tick();
        ticks(10);
        ASSERT_EQ(wrapper.getMotorAxis(VLinkDataTypes::Filter), VLinkDataTypes::Filter);
    }
    // The state byte of the filter motor's slot, as its status reports would leave it.
    void report(int mode, uint8_t state)
    {
        // Writes straight into the core's slot table, found by the bus address 22 given in
        // joinFilter(). Slots may be null or have no user.
        for (int i = 0; i < VLinkMotorSlotCount; ++i) {
            MotorUserSlot* slot = vlink_motor_slot(i);
            // The low three bits are kept, the state goes to bits 3 and 4 and the mode to bits 5
            // to 7. Mode 2 with state 0x08 gives 2 << 5 | 0x08 = 0x48. The state must stay within
            // its two bits or it would change the mode.
            if (slot && slot->user && slot->user->address == 22)
                slot->specialFlags = uint8_t((slot->specialFlags & 0x07) | state | mode << 5);
        }
    }
    peer::Motor filter;
};

TEST_P(VLinkFilterTest, TheFilterCommandsFollowItsModeAndState)
{
    const FilterCase& c = GetParam();
    // A failed ASSERT inside joinFilter() only returns from that helper; this wrapper ends the
    // test as well.
    ASSERT_NO_FATAL_FAILURE(joinFilter());
    report(c.mode, c.state);
    EXPECT_EQ(wrapper.getCinefadeMode(), c.mode);
    // Drops what the motor was asked while joining. No tick lies between report() and the action,
    // so the action works on exactly the state written above.
    filter.executed.clear();
    c.act(wrapper);
    ticks(3);
    // The device layer asks the motor other things meanwhile: only the filter's own count.
    std::vector<Command> commands;
    for (const auto& e : filter.executed) {
        if (e.code == 0x407 || e.code == 0x408)
            commands.emplace_back(e.code, e.value);
    }
    if (c.sent)
        EXPECT_EQ(commands, std::vector<Command> { *c.sent });
    else
        EXPECT_TRUE(commands.empty());
}

// The flag of stepCinefade() is the direction: true steps down, false steps up.
const auto setOn = [](VLinkWrapper& w) { w.setCinefade(true); };
const auto setOff = [](VLinkWrapper& w) { w.setCinefade(false); };
const auto safeOn = [](VLinkWrapper& w) { w.setCinefadeSafeArea(true); };
const auto safeOff = [](VLinkWrapper& w) { w.setCinefadeSafeArea(false); };
const auto stepDown = [](VLinkWrapper& w) { w.stepCinefade(true); };
const auto stepUp = [](VLinkWrapper& w) { w.stepCinefade(false); };
// A 0x407 value holds the mode in the low byte, 0x100 for set and 0x1000 for the safe area.
// CinefadeOn in mode 2 sends 0x102. Asking for a state that is already on sends its bit cleared,
// as in 0x002, and the other state is carried along, as in 0x1002. A 0x408 value is a signed
// 16-bit step: 0xFE0C is -500 in mode 0, 0xFF9C is -100 in mode 1.
INSTANTIATE_TEST_SUITE_P(
    Filter, VLinkFilterTest,
    testing::Values(FilterCase { "CinefadeOn", 2, 0, setOn, Command { 0x407, 0x102 } },
                    FilterCase { "CinefadeOnWhileSet", 2, 0x08, setOn, Command { 0x407, 0x002 } },
                    FilterCase { "CinefadeOffInTheSafeArea", 2, 0x10, setOff, Command { 0x407, 0x1002 } },
                    FilterCase { "CinefadeOutsideItsMode", 1, 0, setOn, std::nullopt },
                    FilterCase { "SafeAreaOnVariNd", 1, 0, safeOn, Command { 0x407, 0x1001 } },
                    FilterCase { "SafeAreaAlreadyOn", 1, 0x10, safeOn, Command { 0x407, 0x0001 } },
                    FilterCase { "SafeAreaOffWhileSet", 2, 0x08, safeOff, Command { 0x407, 0x0102 } },
                    FilterCase { "SafeAreaRotapola", 0, 0, safeOn, std::nullopt },
                    FilterCase { "StepDownRotapola", 0, 0, stepDown, Command { 0x408, 0xFE0C } },
                    FilterCase { "StepDownVariNd", 1, 0, stepDown, Command { 0x408, 0xFF9C } },
                    FilterCase { "StepUpCinefade", 2, 0, stepUp, Command { 0x408, 100 } },
                    FilterCase { "ModeToVariNd", 2, 0, [](VLinkWrapper& w) { w.setCinefadeMode(1, 0x3456, 142); },
                                 Command { 0x407, 1 } },
                    FilterCase { "NoSuchMode", 2, 0, [](VLinkWrapper& w) { w.setCinefadeMode(3, 0x3456, 142); },
                                 std::nullopt }),
    [](const auto& info) { return std::string(info.param.name); });

// A plain TEST_F on the parameterized fixture: it borrows joinFilter() and report(), but has no
// parameter, so GetParam() must not be called here.
TEST_F(VLinkFilterTest, AnUnknownModeKeepsTheLastOne)
{
    ASSERT_NO_FATAL_FAILURE(joinFilter());
    report(1, 0);
    EXPECT_EQ(wrapper.getCinefadeMode(), 1);
    report(5, 0);
    // Polled at every turn of the loop while the motor reports it: logged once.
    for (int poll = 0; poll < 1000; ++poll)
        EXPECT_EQ(wrapper.getCinefadeMode(), 1);
    EXPECT_EQ(logged("Unknown Cinefade Mode received"), 1);
    // 0x18 sets bits 3 and 4 together, so both queries must answer true from the same byte.
    report(2, 0x18);
    EXPECT_TRUE(wrapper.isCinefadeSet());
    EXPECT_TRUE(wrapper.isCinefadeSafeArea());
}

TEST_F(VLinkWrapperTest, WithoutAFilterMotorTheFilterOperationsDoNothing)
{
    discover();
    // Reading the mode is the one operation here that throws; the commands below return quietly
    // and the other queries give false or 0.
    EXPECT_THROW(wrapper.getCinefadeMode(), std::runtime_error);
    EXPECT_EQ(logged("Can't read cinefade mode"), 1);
    focus.executed.clear();
    iris.executed.clear();
    wrapper.setCinefade(true);
    wrapper.stepCinefade(true);
    wrapper.setCinefadeSafeArea(true);
    // Names the focus motor, which is on the bus but is no filter: a matching serial number and
    // type are not enough for a mode command.
    wrapper.setCinefadeMode(1, 0x1234, 142);
    ticks(3);
    for (const peer::Motor* motor : { &focus, &iris }) {
        for (const auto& e : motor->executed)
            EXPECT_TRUE(e.code != 0x407 && e.code != 0x408) << std::hex << e.code;
    }
    EXPECT_FALSE(wrapper.isCinefadeSet());
    EXPECT_EQ(wrapper.getCinefadeActualValue(), 0);
    EXPECT_FALSE(wrapper.isFilterOnFilterSlot());
}

} // namespace
