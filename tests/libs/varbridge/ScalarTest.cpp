// Limits, stepping with and without wrap, flags and their text keys, strings and their limits.

#include "BridgeSupport.h"

#include "varbridge/EditableBoolType.h"

#include <climits>
#include <cmath>
#include <limits>

using namespace Backend;
using namespace BridgeTest;

namespace {

class ScalarTest : public Bridge {
protected:
    // Limits are kept as pointers to providers and read when needed. Declared ahead of value,
    // these two are destroyed after it.
    Variable::StaticValue<int> zero { 0 };
    Variable::StaticValue<int> ten { 10 };
    RecordingObserver observer { "observer" };
    Engine::Observer* table[1] { &observer };
    Var<int> value;

    void SetUp() override
    {
        Bridge::SetUp();
        value.configLimits(&zero, &ten);
        value.attach(table, 1);
    }
};

TEST_F(ScalarTest, LimitsAreInclusive)
{
    const struct {
        int value;
        bool accepted;
    } cases[] = { { -1, false }, { 0, true }, { 10, true }, { 11, false }, { 5, true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Bypasses the limits to give each case the same start, so a refused value is recognised
        // by the 3 that remains.
        value.setValueAccess(3);
        EXPECT_EQ(value.setValue(c.value), c.accepted);
        EXPECT_EQ(value.value(), c.accepted ? c.value : 3);
    }
}

struct StepCase {
    int start;
    int step;
    bool wrap;
    bool result;
    int end;
};

// Without wrap a step is cut off at the limit: 8 + 5 gives 10. With wrap it does not carry the
// remainder over, so 8 + 5 gives 0 and not 2. False means the value already stood at the limit it
// was pushed against; step 0 returns true without moving, and observers hear only of real changes.
TEST_F(ScalarTest, IncrementWithinZeroToTen)
{
    const StepCase cases[] = {
        { 10, 1, false, false, 10 },
        { 10, 1, true, true, 0 },
        { 0, -1, true, true, 10 },
        { 0, -1, false, false, 0 },
        { 8, 5, false, true, 10 },
        { 2, -5, false, true, 0 },
        // A wrapping step that passes a limit from inside the range lands on the other end.
        { 8, 5, true, true, 0 },
        { 2, -5, true, true, 10 },
        { 4, 3, true, true, 7 },
        { 6, 0, false, true, 6 },
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " + " << c.step << (c.wrap ? " wrap" : ""));
        value.setValueAccess(c.start);
        Journal::entries.clear();
        EXPECT_EQ(value.increment(c.step, c.wrap), c.result);
        EXPECT_EQ(value.value(), c.end);
        EXPECT_EQ(journal().size(), c.end != c.start ? 1u : 0u);
    }
}

// The missing minimum is replaced by the lowest float, not by numeric_limits<float>::min(), which
// is the smallest positive normal value.
TEST_F(ScalarTest, WrapWithOnlyAMaximumContinuesFromTheLowestFloat)
{
    Variable::StaticValue<float> five(5.0f);
    Var<float> level;
    level.configLimits(nullptr, &five);
    ASSERT_TRUE(level.setValue(5.0f));
    EXPECT_TRUE(level.increment(1.0f, true));
    EXPECT_EQ(level.value(), -3.4028235e38f);
    EXPECT_EQ(level.value(), std::numeric_limits<float>::lowest());
}

// getLimits reports configured limits only: with none it returns false and sets both outputs to 0,
// while min() and max() fall back to the type's range.
TEST_F(ScalarTest, WithoutLimitsTheRangeOfTheTypeApplies)
{
    Var<int> plain;
    int low = 1, high = 1;
    EXPECT_EQ(plain.min(), INT_MIN);
    EXPECT_EQ(plain.max(), INT_MAX);
    EXPECT_FALSE(plain.getLimits(low, high));
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 0);

    Variable::Scalar<long long> big;
    Variable::Scalar<double> wide;
    EXPECT_EQ(big.min(), LLONG_MIN);
    EXPECT_EQ(big.max(), LLONG_MAX);
    EXPECT_EQ(wide.min(), -1.7976931348623157e308);
    EXPECT_EQ(Var<float>().max(), 3.4028235e38f);
}

// INT_MAX - 1 + 5 would overflow a signed int, which is undefined behaviour, so the sum has to be
// bounded before it is formed. At the end of the type the step returns true even when nothing
// moves, whereas at a configured limit it returns false.
TEST_F(ScalarTest, SteppingPastTheEndOfTheTypeSaturates)
{
    Var<int> plain;
    plain.setValueAccess(INT_MAX - 1);
    EXPECT_TRUE(plain.increment(5, false));
    EXPECT_EQ(plain.value(), INT_MAX);
    plain.setValueAccess(INT_MIN);
    EXPECT_TRUE(plain.increment(-1, false));
    EXPECT_EQ(plain.value(), INT_MIN);
}

// Null means "leave as it is", so the maximum of 10 from SetUp survives; passing null does not
// remove a limit.
TEST_F(ScalarTest, ConfigLimitsKeepsALimitWhoseArgumentIsNull)
{
    Variable::StaticValue<int> two(2);
    value.configLimits(&two, nullptr);
    EXPECT_EQ(value.min(), 2);
    EXPECT_EQ(value.max(), 10);
    int low = 0, high = 0;
    EXPECT_TRUE(value.getLimits(low, high));
    EXPECT_EQ(low, 2);
    EXPECT_EQ(high, 10);
}

// A minimum that cannot be read acts as 0 instead of being ignored, so -5 is refused and 3 is
// taken. Each setValue reads the limit anew, hence the message twice.
TEST_F(ScalarTest, FailingLimitCountsAsZeroAndSaysSo)
{
    int unused = 0;
    ValueProvider<int> broken(&unused);
    broken.failing = true;
    Var<int> offset;
    offset.configLimits(&broken, nullptr);
    StdoutCapture capture;
    EXPECT_FALSE(offset.setValue(-5));
    EXPECT_TRUE(offset.setValue(3));
    EXPECT_EQ(capture.text(), "Min limit configured, but failed.Min limit configured, but failed.");
}

// The limit is asked at each check and not copied by configLimits: 5 is refused while channelMax
// is 4 and accepted once it is 6, with no new configuration.
TEST_F(ScalarTest, LimitFollowsTheVariableThatProvidesIt)
{
    Var<int> channelMax;
    Var<int> channel;
    channel.configLimits(&zero, &channelMax);
    channelMax.setValue(4);
    EXPECT_FALSE(channel.setValue(5));
    channelMax.setValue(6);
    EXPECT_TRUE(channel.setValue(5));
    EXPECT_EQ(channel.max(), 6);
}

// A NaN compares false with both limits, so a test for "below minimum or above maximum" alone
// would let it through; it needs a check of its own. A NaN step is refused too and leaves 0.5.
TEST_F(ScalarTest, LimitedFloatRefusesNaN)
{
    Variable::StaticValue<float> low(0.0f);
    Variable::StaticValue<float> high(1.0f);
    Var<float> position;
    position.configLimits(&low, &high);
    ASSERT_TRUE(position.setValue(0.5f));
    {
        StdoutCapture capture;
        EXPECT_FALSE(position.setValue(std::nanf("")));
        EXPECT_EQ(capture.text(), "Scalar with limits refused NaN.");
    }
    EXPECT_EQ(position.value(), 0.5f);
    EXPECT_FALSE(position.increment(std::nanf(""), false));
    EXPECT_EQ(position.value(), 0.5f);

    Var<float> free;
    EXPECT_TRUE(free.setValue(std::nanf("")));
    EXPECT_TRUE(std::isnan(free.value()));

    // The whole range a variable without limits of its own is given: a NaN is its unknown
    // form, stored as it comes.
    Variable::StaticValue<float> lowest(-1e38f);
    // These bounds lie inside the float range of about 3.4e38 either way, yet are wide enough for
    // NaN to be accepted. A normal value can follow it.
    Variable::StaticValue<float> highest(1e38f);
    Var<float> voltage;
    voltage.configLimits(&lowest, &highest);
    ASSERT_TRUE(voltage.setValue(12.0f));
    EXPECT_TRUE(voltage.setValue(std::nanf("")));
    EXPECT_TRUE(std::isnan(voltage.value()));
    EXPECT_TRUE(voltage.setValue(11.5f));
    EXPECT_EQ(voltage.value(), 11.5f);
}

TEST_F(ScalarTest, EngineInterfaceReachesTheSameOperations)
{
    Engine::ScalarVariable<int>* engine = &value;
    EXPECT_FALSE(engine->setValue(11));
    EXPECT_TRUE(engine->setValue(9));
    EXPECT_TRUE(engine->increment(4, false));
    EXPECT_EQ(value.value(), 10);
    EXPECT_EQ(engine->min(), 0);
    EXPECT_EQ(engine->max(), 10);
    EXPECT_EQ(engine->flags(), 1);
}

// Setting the value it already has succeeds without a notification, so the journal stays at one
// entry.
TEST_F(ScalarTest, FlagTogglesAndKeepsItsValueWhenSetAgain)
{
    Var<bool> lock;
    lock.attach(table, 1);
    EXPECT_TRUE(lock.toggle());
    EXPECT_TRUE(lock.value());
    EXPECT_EQ(journal().size(), 1u);
    EXPECT_TRUE(lock.setValue(true));
    EXPECT_EQ(journal().size(), 1u);
    Engine::BoolVariable* engine = &lock;
    EXPECT_TRUE(engine->toggle());
    EXPECT_FALSE(lock.value());
}

// A derived flag with text keys of its own, as a program may build one.
class KeyedFlag : public Variable::Flag<bool> {
public:
    // Only the pointer is kept, so the key object must outlive the flag.
    explicit KeyedFlag(const Variable::IBoolType* keys) { m_boolType = keys; }
};

// A plain flag shares the default type, whose keys are both 0. The flag asks its type on each
// call, so changing the key for true from 946 to 1451 shows through at once. Asking for the
// Deployment type of a flag that holds an Editing one gives null.
TEST_F(ScalarTest, FlagTextKeysComeFromItsBoolType)
{
    Var<bool> plain;
    EXPECT_EQ(plain.textKey(false), 0);
    EXPECT_EQ(plain.textKey(true), 0);
    EXPECT_EQ(plain.getBoolType<Variable::OpMode::Deployment>(), &gBoolTypeDefaultDeploy);

    const Variable::BoolValue<Variable::OpMode::Deployment> offOn { 16, 946 };
    const Variable::BoolType<Variable::OpMode::Deployment> keys(&offOn);
    KeyedFlag keyed(&keys);
    EXPECT_EQ(keyed.textKey(false), 16);
    EXPECT_EQ(keyed.textKey(true), 946);

    // Editing mode keeps texts beside keys that can be changed.
    Variable::BoolValue<Variable::OpMode::Editing> editable { "Off", "On", 16, 946 };
    Variable::BoolType<Variable::OpMode::Editing> editing(editable);
    KeyedFlag edited(&editing);
    editing.setTextKey(true, 1451);
    EXPECT_EQ(edited.textKey(true), 1451);
    EXPECT_EQ(editing.getTextKeyText(false), "Off");
    EXPECT_EQ(edited.getBoolType<Variable::OpMode::Deployment>(), nullptr);
}

// Fifteen characters and the zero fill the 16 bytes; a sixteenth character is refused and the old
// text stays whole. max() is 0 until a limit is configured and does not report the buffer's size.
TEST_F(ScalarTest, StringCapacityCountsTheTerminatingZero)
{
    char buffer[16] {};
    Var<const char*> text;
    text.configStorage(buffer, sizeof buffer);
    EXPECT_TRUE(text.setValue("123456789012345"));
    EXPECT_FALSE(text.setValue("1234567890123456"));
    EXPECT_STREQ(text.value(), "123456789012345");
    EXPECT_EQ(text.size(), 0u);
    EXPECT_EQ(text.max(), 0);
    Variable::StaticValue<int> twelve(12);
    text.configLimits(nullptr, &twelve);
    EXPECT_EQ(text.max(), 12);
    // The limit is for editors; the buffer alone decides what fits.
    EXPECT_TRUE(text.setValue("1234567890123"));
}

TEST_F(ScalarTest, NamesAreFixedPerKind)
{
    const Variable::EnumType<int, Variable::OpMode::Deployment> none(nullptr, 0);
    const Variable::Array::ArrayType cells {};
    Var<bool> flag;
    Var<int> scalar;
    Var<const char*> text;
    Var<GuiType::CEnum<int>> enumeration(&none);
    Var<GuiType::Array> array(1, 1, cells);
    const Engine::ValueProviderBase* providers[] = {
        static_cast<Engine::BoolVariable*>(&flag),
        static_cast<Engine::ScalarVariable<int>*>(&scalar),
        static_cast<Engine::StringVariable*>(&text),
        static_cast<Engine::EnumVariable*>(&enumeration),
        static_cast<Engine::ValueProviderBase*>(&array),
    };
    const char* names[] = { "Flag<T>::?", "Scalar<T>::?", "String<T>::?", "Enum<T>::?", "Array::?" };
    // Providers and names are matched by position and the loop runs to the length of the first
    // array, so a provider added there needs its name at the same place.
    for (size_t i = 0; i < std::size(providers); ++i)
        EXPECT_STREQ(providers[i]->name(), names[i]);
}

} // namespace
