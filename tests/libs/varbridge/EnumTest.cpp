// Enumerations: raw values in shared memory, indexes for the engine, limits on the index and
// the walk that skips entries which cannot be chosen.

#include "BridgeSupport.h"

#include <cmath>

using namespace Backend;
using namespace BridgeTest;
using Variable::AvailableFlag;
using IntEnumType = Variable::EnumType<int, Variable::OpMode::Deployment>;

namespace {

// Raw values, indexes and text keys do not overlap, so a mix-up shows at once: raw 20 is index 1
// with text key 6.
const IntEnumType::EnumValue tens[] = { { 10, 5 }, { 20, 6 }, { 30, 7 } };
// The type refers to the array instead of copying it, so the array must outlive it.
const IntEnumType tensType(tens, 3);

class EnumTest : public Bridge {
protected:
    Var<GuiType::CEnum<int>> choice { &tensType };
    RecordingObserver observer { "observer" };
    Engine::Observer* table[1] { &observer };

    void SetUp() override
    {
        Bridge::SetUp();
        choice.attach(table, 1);
    }
};

// setTargetValue and getRawValue speak in raw values, value() in indexes. Raw value and index are
// both int here, so the IReadAccess<int> view could mean either; it is the index, which is what a
// limit or another reader receives.
TEST_F(EnumTest, RawValueIsSeenAsItsIndex)
{
    ASSERT_TRUE(choice.setTargetValue(20));
    EXPECT_EQ(choice.value(), 1);
    EXPECT_EQ(choice.textKey(), 6);
    EXPECT_EQ(choice.getTextKeyDeployment<Variable::OpMode::Deployment>(), 6);
    int raw = 0;
    EXPECT_TRUE(choice.getRawValue(raw));
    EXPECT_EQ(raw, 20);
    // As a provider of int the variable gives its index.
    const Variable::IReadAccess<int>& provider = choice;
    int index = -5;
    EXPECT_TRUE(provider.getValue(index));
    EXPECT_EQ(index, 1);
}

// Index 2 is stored as raw 30. The refused calls, among them raw 25, which no entry has, leave
// both the value and the journal as they were.
TEST_F(EnumTest, SetValueTakesIndexesOfTheTableOnly)
{
    Journal::entries.clear();
    EXPECT_TRUE(choice.setValue(2));
    int raw = 0;
    choice.getTargetValue(raw);
    EXPECT_EQ(raw, 30);
    EXPECT_EQ(journal().size(), 1u);
    EXPECT_FALSE(choice.setValue(3));
    EXPECT_FALSE(choice.setValue(-1));
    EXPECT_FALSE(choice.setTargetValue(25));
    EXPECT_EQ(choice.value(), 2);
    EXPECT_EQ(journal().size(), 1u);
}

// setValueAccess stores a raw value without looking it up, which is how a value unknown to the
// table gets in. It reads as index -1 with text key 0, and a step up from there lands on entry 0.
TEST_F(EnumTest, RawValueOutsideTheTableHasNoEntryAndNoText)
{
    choice.setValueAccess(25);
    EXPECT_EQ(choice.value(), -1);
    EXPECT_EQ(choice.textKey(), 0);
    EXPECT_EQ(choice.textKey(-1), 0);
    EXPECT_EQ(choice.textKey(3), 0);
    EXPECT_EQ(tensType.getTextKey(-1), 0);
    EXPECT_EQ(tensType.getValue(3), 0);
    EXPECT_EQ(choice.properties(-1), 3);
    EXPECT_TRUE(choice.increment(1, false));
    EXPECT_EQ(choice.value(), 0);
}

// With one argument the key goes in and the index comes out of the same variable, 6 becoming 1. An
// unknown key leaves the output untouched, hence the 42.
TEST_F(EnumTest, TextKeysSelectEntries)
{
    EXPECT_TRUE(choice.setTextKey(7));
    EXPECT_EQ(choice.value(), 2);
    EXPECT_FALSE(choice.setTextKey(99));
    int inOut = 6;
    EXPECT_TRUE(choice.getValueFromText(inOut));
    EXPECT_EQ(inOut, 1);
    int index = 42;
    EXPECT_FALSE(choice.getValueFromText(99, index));
    EXPECT_EQ(index, 42);
}

// The limit 1 means index 1, raw 20, and not a raw value of 1. With both limits there, even a
// wrapping step finds no other entry and reports false.
TEST_F(EnumTest, LimitsCountInIndexes)
{
    EXPECT_EQ(choice.min(), 0);
    EXPECT_EQ(choice.max(), 2);
    Variable::StaticValue<int> one(1);
    choice.configLimits(&one, &one);
    EXPECT_EQ(choice.min(), 1);
    EXPECT_EQ(choice.max(), 1);
    EXPECT_FALSE(choice.setValue(0));
    EXPECT_TRUE(choice.setValue(1));
    EXPECT_FALSE(choice.increment(1, true));
}

struct WalkCase {
    const char* what;
    int start;
    unsigned char selectable;
    int step;
    bool wrap;
    bool result;
    int end;
};

// Bit n of selectable belongs to entry n. From 0 with 0b101, a step of 1 meets locked entry 1 and
// goes on to 2. In these cases the result is true exactly when the index moved, so a walk that
// ends where it began reports false. Step 0 is not a standstill: it goes down by one.
TEST_F(EnumTest, IncrementWalksOverEntriesThatCannotBeChosen)
{
    const WalkCase cases[] = {
        { "wraps to the first", 2, 0b111, 1, true, true, 0 },
        { "stops at the last", 2, 0b111, 1, false, false, 2 },
        { "wraps to the last", 0, 0b111, -1, true, true, 2 },
        { "skips a locked entry", 0, 0b101, 1, false, true, 2 },
        { "skips a locked entry going down", 2, 0b101, -1, false, true, 0 },
        { "two at once", 0, 0b111, 2, false, true, 2 },
        { "overshoot stops at the limit", 1, 0b111, 5, false, true, 2 },
        { "a step larger than the table comes full circle", 1, 0b111, 5, true, false, 1 },
        { "all others locked", 0, 0b001, 1, true, false, 0 },
        { "step 0 moves one down", 2, 0b111, 0, false, true, 1 },
        { "step 0 onto a locked entry", 2, 0b101, 0, false, false, 2 },
        { "limit entry locked", 1, 0b011, 1, false, false, 1 },
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.what);
        Var<GuiType::CEnum<int>> variable { &tensType };
        unsigned char bytes[1] { c.selectable }, data[1] {};
        ByteProvider provider(bytes, 1);
        variable.availability().configAvailableVariables(&provider, 1, AvailableFlag::SetIsAvailable);
        variable.availability().configAvailableVariableCaches(data, nullptr, 1, AvailableFlag::SetIsAvailable);
        ASSERT_TRUE(variable.setValue(c.start));
        EXPECT_EQ(variable.increment(c.step, c.wrap), c.result);
        EXPECT_EQ(variable.value(), c.end);
    }
}

// Availability restrains the walk in increment, not setValue: a caller that must respect a lock
// has to ask isNotSetable itself.
TEST_F(EnumTest, LockedEntryCanStillBeSetDirectly)
{
    unsigned char bytes[1] { 0b101 }, data[1] {};
    ByteProvider provider(bytes, 1);
    choice.availability().configAvailableVariables(&provider, 1, AvailableFlag::SetIsAvailable);
    choice.availability().configAvailableVariableCaches(data, nullptr, 1, AvailableFlag::SetIsAvailable);
    EXPECT_TRUE(choice.isNotSetable(1));
    EXPECT_TRUE(choice.setValue(1));
    EXPECT_EQ(choice.value(), 1);
}

// The walk starts at -1, an index it can never come back to, and finds nothing to stop on. A loop
// that ended only on meeting its start again would run forever. The slot is of kind 0, so hidden
// entries are passed over as well as locked ones.
TEST_F(EnumTest, WalkFromOutsideTheTableEndsWhenEveryEntryIsLocked)
{
    unsigned char bytes[1] { 0 }, data[1] {};
    ByteProvider provider(bytes, 1);
    choice.availability().configAvailableVariables(&provider, 0, AvailableFlag::SetIsUnavailable);
    choice.availability().configAvailableVariableCaches(data, nullptr, 0, AvailableFlag::SetIsUnavailable);
    bytes[0] = 0xFF;
    choice.setValueAccess(25);
    EXPECT_FALSE(choice.increment(1, true));
    EXPECT_FALSE(choice.increment(-3, true));
    EXPECT_EQ(choice.value(), -1);
}

// Limits of -3 and 10 act as 0 and 2 for the walk: a wrapping step up from 2 gives 0, not 3.
TEST_F(EnumTest, LimitsBeyondTheTableNeverReachOutsideIt)
{
    Variable::StaticValue<int> low(-3);
    Variable::StaticValue<int> high(10);
    choice.configLimits(&low, &high);
    ASSERT_TRUE(choice.setValue(2));
    EXPECT_TRUE(choice.increment(1, true));
    EXPECT_EQ(choice.value(), 0);
    EXPECT_TRUE(choice.increment(-1, true));
    EXPECT_EQ(choice.value(), 2);
    EXPECT_FALSE(choice.increment(1, false));
}

// A null table counts as empty whatever count comes with it, here 7.
TEST_F(EnumTest, EmptyTableRefusesEverything)
{
    const IntEnumType empty(nullptr, 7);
    Var<GuiType::CEnum<int>> nothing { &empty };
    EXPECT_EQ(nothing.size(), 0u);
    EXPECT_EQ(nothing.value(), -1);
    EXPECT_FALSE(nothing.setValue(0));
    EXPECT_FALSE(nothing.increment(1, true));
    EXPECT_EQ(nothing.textKey(0), 0);
}

TEST_F(EnumTest, EngineInterfaceServesTheSameOperations)
{
    Engine::EnumVariable* engine = &choice;
    EXPECT_EQ(engine->size(), 3u);
    EXPECT_TRUE(engine->setValue(1));
    EXPECT_EQ(engine->value(), 1);
    EXPECT_EQ(engine->textKey(2), 7);
    EXPECT_TRUE(engine->increment(1, false));
    EXPECT_EQ(engine->value(), 2);
    EXPECT_EQ(engine->properties(0), 3);
    EXPECT_EQ(choice.getEnumType<Variable::OpMode::Deployment>(), &tensType);
    unsigned count = 0;
    EXPECT_EQ(tensType.getArray(count), tens);
    EXPECT_EQ(count, 3u);
}

// nextafter gives 1 + 2^-23, exactly one epsilon away, and still matches; 1.001 is thousands of
// epsilons off. NaN compares false with everything, so it finds no entry.
TEST(FloatEnum, EntriesMatchWithinOneFloatEpsilon)
{
    using FloatEnumType = Variable::EnumType<float, Variable::OpMode::Deployment>;
    static const FloatEnumType::EnumValue stops[] = { { 0.5f, 1 }, { 1.0f, 2 } };
    const FloatEnumType stopType(stops, 2);
    EXPECT_EQ(stopType.getIndex(1.0f), 1);
    EXPECT_EQ(stopType.getIndex(std::nextafter(1.0f, 2.0f)), 1);
    EXPECT_EQ(stopType.getIndex(1.001f), -1);
    EXPECT_EQ(stopType.getIndex(0.0f), -1);
    EXPECT_EQ(stopType.getIndex(std::nanf("")), -1);

    Variable::Enum<float> stop(&stopType);
    EXPECT_TRUE(stop.setTargetValue(1.0f));
    // The type of the argument chooses the overload: int receives the index, float the raw value.
    int index = -1;
    EXPECT_TRUE(stop.getValue(index));
    EXPECT_EQ(index, 1);
    float raw = 0;
    EXPECT_TRUE(stop.getValue(raw));
    EXPECT_EQ(raw, 1.0f);
    EXPECT_FALSE(stop.setTargetValue(1.001f));
    EXPECT_TRUE(stop.increment(-1, false));
    EXPECT_EQ(stop.textKey(), 1);
}

} // namespace
