// The engine's own providers over bridge variables: constants, the first case whose condition
// holds, and an enumeration's entry as translated text.

#include "BridgeSupport.h"
#include "TestRoot.h"

#include "widget-engine/ValueProviders.h"

using namespace Backend;
using namespace BridgeTest;

// The GUI program's text lookup, reduced to one language.
const char* lookupText(Engine::TextId id)
{
    static const char* const texts[] = { "", "%0", "Off", "Focus", "Iris", "Zoom" };
    return id >= 0 && id < Engine::TextId(std::size(texts)) ? texts[id] : "ERROR_TEXT_ARRAY_OVERLOAD";
}

namespace {

// A condition whose answer the test sets, counting how often it is asked.
class Switch : public Engine::Condition {
public:
    explicit Switch(bool on)
        : on(on)
    {
    }
    bool evaluate() override
    {
        ++asked;
        return on;
    }
    bool on;
    int asked { 0 };
};

TEST(ConditionalValue, FirstCaseThatHoldsAndHasAProviderWins)
{
    Switch no(false), yes(true), alsoYes(true);
    Engine::Result<int> five(5), seven(7), nine(9);
    Engine::ConditionalValue<int>::Case cases[] = { { &no, &five }, { &yes, &seven }, { &alsoYes, &nine } };
    const Engine::ConditionalValue<int> choice(cases, 3);
    EXPECT_EQ(choice.value(), 7);
    EXPECT_STREQ(choice.name(), "ConditionalValue");

    cases[1].condition = nullptr;
    EXPECT_EQ(choice.value(), 9);

    // Conditions are asked afresh on every call.
    const int before = alsoYes.asked;
    choice.value();
    EXPECT_EQ(alsoYes.asked, before + 1);
}

TEST(ConditionalValue, NoQualifyingCaseGivesTheZeroValue)
{
    Switch yes(true);
    // A colour provider, as the page modules build them.
    const Engine::ConditionalValue<uint32_t>::Case colours[] = { { &yes, nullptr } };
    EXPECT_EQ(Engine::ConditionalValue<uint32_t>(colours, 1).value(), 0u);
    EXPECT_EQ(Engine::ConditionalValue<const char*>(nullptr, 0).value(), nullptr);
    EXPECT_EQ(Engine::ConditionalValue<float>(nullptr, -1).value(), 0.0f);
}

TEST(ConditionalValue, LastCaseOfGeneratedTablesIsTheElseCondition)
{
    Switch no(false);
    Engine::Result<int> one(1), fallback(3);
    const Engine::ConditionalValue<int>::Case cases[] = { { &no, &one }, { &Engine::condElse, &fallback } };
    EXPECT_EQ(Engine::ConditionalValue<int>(cases, 2).value(), 3);
}

TEST(Result, HoldsWhatWasSetLast)
{
    Engine::Result<const char*> text("a");
    EXPECT_STREQ(text.name(), "Result");
    text.set("b");
    EXPECT_STREQ(text.value(), "b");
}

using AxisType = Variable::EnumType<int, Variable::OpMode::Deployment>;
const AxisType::EnumValue lensAxes[] = { { 0, 2 }, { 1, 3 }, { 2, 4 } };
const AxisType lensAxisType(lensAxes, 3);

TEST(Translator, ShowsTheTextOfTheCurrentEntry)
{
    Var<GuiType::CEnum<int>> axis(&lensAxisType);
    Engine::Translator<Engine::EnumVariable> translator(&axis);
    EXPECT_STREQ(translator.name(), "Translator");
    ASSERT_TRUE(axis.setValue(2));
    EXPECT_STREQ(translator.value(), "Iris");
    axis.setValueAccess(7);
    EXPECT_EQ(axis.value(), -1);
    EXPECT_STREQ(translator.value(), "?");
}

TEST(Translator, WithoutAVariableSaysSo)
{
    Engine::Translator<Engine::EnumVariable> translator;
    // The process's log, wherever an earlier case's line opened it.
    testsupport::LogMark log;
    EXPECT_STREQ(translator.value(), ":-(");
    EXPECT_EQ(log.count("No Variable set in Translator"), 1);
}

} // namespace
