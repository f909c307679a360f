// Actions on variables, events, pages and the history, as reactions run them: what each one
// changes, what it answers, what it traces and how it reports a missing variable.

#include "Support.h"

#include "widget-engine/Actions.h"
#include "widget-engine/EventMatcher.h"
#include "widget-engine/Trace.h"
#include "widget-engine/ValueProviders.h"

#include <algorithm>

using namespace Engine;
using namespace EngineTest;

namespace {

// A scalar as the bridge keeps one: values outside lo..hi are refused, increment stops at a
// limit (false when already there) or wraps to the other end.
template <typename T>
class Scalar final : public FakeVariable<T, ScalarVariable<T>> {
public:
    Scalar(const char* name, T value, T lo, T hi)
        : FakeVariable<T, ScalarVariable<T>>(name, value)
        , m_lo(lo)
        , m_hi(hi)
    {
        // Both limits are accepted: with 0..10, 10 is stored and 13 is refused. The lambda holds
        // this object's address, so a Scalar must stay where it was constructed.
        this->refuse = [this](T v) { return v < m_lo || v > m_hi; };
    }
    T min() const override { return m_lo; }
    T max() const override { return m_hi; }
    bool increment(T step, bool wrap) override
    {
        const T v = this->value();
        T next = v + step;
        // Wrapping lands on the opposite limit and drops any overshoot: in 0..5, 5 + 1 gives 6 and
        // becomes 0, and 5 + 3 would become 0 as well. The lower check below cannot undo this,
        // since m_lo is not below itself.
        if (next > m_hi)
            next = wrap ? m_lo : m_hi;
        if (next < m_lo)
            next = wrap ? m_hi : m_lo;
        // The comparison comes after the clamping, so a step that ends where it began counts as a
        // failure: 5 + 1 without wrap is cut back to 5 and returns false. A step of 0 fails the
        // same way.
        if (next == v)
            return false;
        return this->setValue(next);
    }

private:
    T m_lo;
    T m_hi;
};

// The overrides are fixed answers that satisfy the interface. As increment() always returns false,
// this type serves the set actions but not the stepping ones.
class Enumeration final : public FakeVariable<int, EnumVariable> {
public:
    using FakeVariable::FakeVariable;
    unsigned size() const override { return 3; }
    int properties(int) const override { return 3; }
    int textKey(int) const override { return 0; }
    bool increment(int, bool) override { return false; }
};

size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    // The search resumes one character after each hit, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class Actions : public GuiFixture {
protected:
    // The variable categories sit in word 2 and the action category in word 1. Word 2 comes first
    // because most callers need only that one; action tracing is trace(0, bit).
    void trace(uint32_t word2, uint32_t word1 = 0)
    {
        record[1] = word1;
        record[2] = word2;
        Trace::instance().setCategories(record);
    }

    // Each test gets a new fixture, so the record starts zeroed, and the words that trace() does
    // not write stay zero.
    uint32_t record[Trace::recordWords] {};
};

} // namespace

TEST_F(Actions, SetToValueStoresEachKindOfValue)
{
    // The namespace is spelled out because both opened namespaces have a BoolVariable and a
    // StringVariable; the bare names would be ambiguous. The actions below take the Engine
    // interface as their template argument and are handed the fake.
    EngineTest::BoolVariable flag("Flag", false);
    Scalar<int> number("Number", 0, 0, 10);
    Scalar<float> gain("Gain", 0.0f, -1.0f, 1.0f);
    Enumeration choice("Choice", 0);
    EngineTest::StringVariable label("Label");

    VarSetToValue<Engine::BoolVariable> setFlag(true, &flag);
    VarSetToValue<ScalarVariable<int>> setNumber(7, &number);
    VarSetToValue<ScalarVariable<float>> setGain(0.5f, &gain);
    VarSetToValue<EnumVariable> setChoice(2, &choice);
    VarSetToValue<Engine::StringVariable> setLabel("REC", &label);
    // The list type is written out because the five actions have different types, from which no
    // common Action* would be deduced.
    for (Action* action : std::initializer_list<Action*> { &setFlag, &setNumber, &setGain, &setChoice, &setLabel }) {
        EXPECT_TRUE(action->execute()) << action->typeName();
        EXPECT_STREQ(action->typeName(), "VarSetToValue");
    }
    EXPECT_TRUE(flag.value());
    EXPECT_EQ(number.value(), 7);
    EXPECT_FLOAT_EQ(gain.value(), 0.5f);
    EXPECT_EQ(choice.value(), 2);
    EXPECT_EQ(label.text, "REC");

    // Modifiers change the value between executions.
    setNumber.setValue(3);
    EXPECT_TRUE(setNumber.execute());
    EXPECT_EQ(number.value(), 3);
}

TEST_F(Actions, AValueOutsideTheLimitsIsRefusedAndLoggedOnce)
{
    Scalar<int> number("Limited", 4, 0, 10);
    VarSetToValue<ScalarVariable<int>> action(13, &number);
    // The mark is taken just before the action runs, so the search covers only what this execution
    // logged.
    const size_t mark = LogFile::mark();
    EXPECT_FALSE(action.execute());
    EXPECT_EQ(number.value(), 4);
    const std::string log = LogFile::since(mark);
    // An exact count, not a mere search, also catches the message being logged twice, for instance
    // by both the variable and the action.
    EXPECT_EQ(count(log, "Could not set variable Limited to 13."), 1u) << log;
}

TEST_F(Actions, WithTheVariableTraceOnASetPrintsTheActionLineThenTheSetLine)
{
    Scalar<float> gain("Gain", 0.0f, -1.0f, 1.0f);
    VarSetToValue<ScalarVariable<float>> action(0.25f, &gain);
    trace(Trace::Variables.bit);
    const size_t mark = LogFile::mark();
    EXPECT_TRUE(action.execute());
    const std::string log = LogFile::since(mark);
    const size_t byAction = log.find("VAR(toVal) 'Gain' = 0.250 by Action VarSetToValue");
    // The line break is part of the search text on purpose. Without it the search would stop at
    // the action's line, which begins with the same words, and the order check below would compare
    // a position with itself.
    const size_t bySet = log.find("VAR(toVal) 'Gain' = 0.250\n");
    ASSERT_NE(byAction, std::string::npos) << log;
    ASSERT_NE(bySet, std::string::npos) << log;
    EXPECT_LT(byAction, bySet);
    // The shared prefix is counted to show that nothing beyond these two lines was traced.
    EXPECT_EQ(count(log, "VAR(toVal)"), 2u);
}

TEST_F(Actions, SetToVariableCopiesTheSourceAndTracesTheCopy)
{
    Scalar<int> destination("Target", 0, 0, 100);
    Scalar<int> source("Origin", 42, 0, 100);
    // The destination is the first argument and the source the second. Swapped, the copy would put
    // 0 into Origin and leave Target unchanged.
    VarSetToVariable<ScalarVariable<int>> copy(&destination, &source);
    trace(Trace::VariableCopies.bit);
    const size_t mark = LogFile::mark();
    EXPECT_TRUE(copy.execute());
    EXPECT_EQ(destination.value(), 42);
    EXPECT_NE(LogFile::since(mark).find("VAR(toVar) 'Target' = 'Origin' (42)"), std::string::npos);

    EngineTest::StringVariable text("Text");
    // The source need not be a variable: a constant result works as well, while the destination
    // has to be something that can be set.
    Result<const char*> constant("fixed");
    VarSetToVariable<Engine::StringVariable> copyText(&text, &constant);
    EXPECT_TRUE(copyText.execute());
    EXPECT_EQ(text.text, "fixed");

    // The source holds 42, which is within its own limits but above this variable's 10, so the
    // refusal comes from the destination.
    Scalar<int> narrow("Narrow", 0, 0, 10);
    VarSetToVariable<ScalarVariable<int>> refused(&narrow, &source);
    EXPECT_FALSE(refused.execute()) << "a refused set fails the action";
    EXPECT_EQ(narrow.value(), 0);
}

TEST_F(Actions, ActionsWithoutTheirVariableLogTheirErrorAndFail)
{
    VarSetToValue<ScalarVariable<int>> setValue(1);
    VarSetToVariable<ScalarVariable<int>> noSource;
    VarNegate negate;
    VarIncrement<ScalarVariable<int>> increment(nullptr, 1);
    const struct {
        Action* action;
        const char* message;
    } cases[] = {
        { &setValue, "VarSetToValue: Variable is 0." },
        { &noSource, "VarSetToVariable: Source and/or destination is 0." },
        { &negate, "VarNegate: Variable is 0." },
        { &increment, "VarIncrement: Variable is 0." },
    };
    for (const auto& c : cases) {
        // A new mark for each case keeps the error of an earlier action from satisfying the search
        // for a later one.
        const size_t mark = LogFile::mark();
        EXPECT_FALSE(c.action->execute()) << c.message;
        const std::string log = LogFile::since(mark);
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
        EXPECT_NE(log.find("Error"), std::string::npos) << log;
    }
}

TEST_F(Actions, IncrementsAndDecrementsStopOrWrapAtTheLimits)
{
    struct Case {
        const char* what;
        int start;
        int step;
        bool wrap;
        // What execute() must return; false goes with a value that did not move.
        bool result;
        int after;
    };
    const Case cases[] = {
        { "up by 2", 1, 2, false, true, 3 },
        { "up at the top stops", 5, 1, false, false, 5 },
        { "up at the top wraps", 5, 1, true, true, 0 },
        { "down at the bottom wraps", 0, -1, true, true, 5 },
        { "down at the bottom stops", 0, -1, false, false, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scalar<int> v("Steps", c.start, 0, 5);
        // The step is added with its sign, even by VarDecrement: a start of 1 with step 2 ends at
        // 3, and a start of 0 with step -1 falls below the range and stops at 0 or wraps to 5.
        VarDecrement<ScalarVariable<int>> action(&v, c.step);
        // Wrapping is a flag on the action, which it hands to the variable's increment(); the
        // limits themselves belong to the variable.
        action.setFlag(Action::Wrap, c.wrap);
        EXPECT_EQ(action.execute(), c.result);
        EXPECT_EQ(v.value(), c.after);
        EXPECT_STREQ(action.typeName(), "VarIncrement") << "a decrement is named as the increment it is";
    }
    Scalar<float> f("Gain", 0.5f, 0.0f, 1.0f);
    VarIncrement<ScalarVariable<float>> up(&f, 0.25f);
    EXPECT_TRUE(up.execute());
    EXPECT_FLOAT_EQ(f.value(), 0.75f);
}

TEST_F(Actions, NegateTogglesAFlag)
{
    EngineTest::BoolVariable flag("Lock", true);
    // Executing twice shows that the new value is derived from the current one: true becomes
    // false, then true again. A single run could not tell this from an action that stores false.
    VarNegate negate(&flag);
    EXPECT_TRUE(negate.execute());
    EXPECT_FALSE(flag.value());
    EXPECT_TRUE(negate.execute());
    EXPECT_TRUE(flag.value());
}

TEST_F(Actions, NavigationAndTheHistory)
{
    Page menu(pageDescriptor("Menu"));
    Page focus(pageDescriptor("Focus"));
    Page popup(pageDescriptor("Popup", false));
    gui.setActivePage(&menu);

    HistoryGoBack back;
    HistoryClear clear;
    EXPECT_FALSE(back.execute()) << "an empty history";
    EXPECT_EQ(gui.activePage(), &menu);

    NavigateTo toFocus(&focus);
    // The page can be bound in the constructor or later through setPage(); both forms must
    // navigate.
    NavigateTo toPopup;
    toPopup.setPage(&popup);
    EXPECT_TRUE(toFocus.execute());
    EXPECT_TRUE(toPopup.execute());
    EXPECT_EQ(gui.activePage(), &popup);
    // The history lists the pages that were left, oldest first. The page on the screen is not
    // among them.
    EXPECT_EQ(gui.history(), (std::vector<Page*> { &menu, &focus }));

    // Going back takes the newest entry off the history and shows it: focus becomes active and
    // only menu remains. The popup just left is not added, so a second step back would lead to
    // menu and not return to the popup.
    EXPECT_TRUE(back.execute());
    EXPECT_EQ(gui.activePage(), &focus);
    EXPECT_EQ(gui.history(), (std::vector<Page*> { &menu }));

    // Clearing touches only the list. The active page stays, and going back then fails as it did
    // at the start of the test.
    EXPECT_TRUE(clear.execute());
    EXPECT_TRUE(gui.history().empty());
    EXPECT_FALSE(back.execute());
    EXPECT_EQ(gui.activePage(), &focus);

    // A navigation whose page is not bound keeps the current page on the screen.
    NavigateTo unbound;
    const size_t mark = LogFile::mark();
    EXPECT_FALSE(unbound.execute());
    EXPECT_EQ(gui.activePage(), &focus);
    EXPECT_NE(LogFile::since(mark).find("NavigateTo: Page is 0."), std::string::npos);
    // The pages are locals of this test, so the gui is made to let go of the active one before
    // they are destroyed.
    gui.setActivePage(nullptr);
}

TEST_F(Actions, FireEventPostsAlsoBehindAFullRing)
{
    std::vector<std::string> log;
    // The matcher's number has to equal the one FireEvent posts below. From there the path is
    // event, matcher, reaction, action table, and finally the entry that the recording action adds
    // to the log.
    SingleEventMatcher onEvent(150);
    RecordingAction note(log, "fired");
    Action* table[] = { &note };
    Reaction reaction { table, 1, &onEvent, true, nullptr, nullptr };
    Reaction* reactions[] = { &reaction };
    Page page(pageDescriptor("Events"));
    page.setReactions(reactions, nullptr, 1);
    // The reactions belong to the page, so it has to be the active one before the event is
    // processed.
    gui.setActivePage(&page);

    FireEvent fire(150);
    EXPECT_TRUE(fire.execute());
    gui.processEvents();
    EXPECT_EQ(log, (std::vector<std::string> { "fired" }));

    // Behind as many events as the ring holds, the fired one still comes.
    log.clear();
    // Event 3 does not match the reaction, so these posts add nothing to the log. The single
    // "fired" expected afterwards can only come from the event posted last.
    for (int i = 0; i < 200; ++i)
        gui.postEvent(3);
    EXPECT_TRUE(fire.execute());
    gui.processEvents();
    EXPECT_EQ(log, (std::vector<std::string> { "fired" }));
    // The page, its reaction and the matcher are locals, so the gui is reset while they still
    // exist.
    gui.reset();
}

TEST_F(Actions, GroupsRunTheirEnabledChildrenAndCombineTheResults)
{
    std::vector<std::string> log;
    RecordingAction first(log, "first");
    RecordingAction second(log, "second");
    Scalar<int> limited("Limited", 0, 0, 1);
    // 5 lies above the limit of 1, which makes this a child that fails every time it runs.
    VarSetToValue<ScalarVariable<int>> failing(5, &limited);
    RecordingAction third(log, "third");

    Action* all[] = { &first, &failing, &third };
    ActionGroup group(all, 3);
    EXPECT_FALSE(group.execute()) << "one child failed";
    EXPECT_EQ(log, (std::vector<std::string> { "first", "third" })) << "the children after a failure still run";

    log.clear();
    first.setEnabled(false);
    Action* pair[] = { &first, &second, &third };
    // The third argument ends the group after one executed child. The disabled first one does not
    // use up that turn, so second runs and third does not.
    ActionGroup firstOnly(pair, 3, true);
    EXPECT_TRUE(firstOnly.execute());
    EXPECT_EQ(log, (std::vector<std::string> { "second" })) << "the first executed child, past a disabled one";

    log.clear();
    // The fourth argument disables the group itself. Second and third are still enabled here, so
    // an empty log shows that the group never reached its children.
    ActionGroup disabled(pair, 3, false, false);
    EXPECT_FALSE(disabled.execute());
    EXPECT_TRUE(log.empty());

    // With no children nothing can fail, so the result is true, unlike the disabled group above.
    // The null table is acceptable because the count is 0.
    ActionGroup empty(nullptr, 0);
    EXPECT_TRUE(empty.execute());
    EXPECT_STREQ(empty.typeName(), "ActionGroup");
}

TEST_F(Actions, ANamedActionIsTracedByItsName)
{
    struct Named final : Action {
        Named()
            : Action("SwitchToFocus")
        {
        }
        // The body writes no trace, so the line expected below has to come from the code that runs
        // the action, which is why it is executed through a group.
        bool execute() override { return true; }
    } named;
    Action* table[] = { &named };
    ActionGroup group(table, 1);
    trace(0, Trace::Actions.bit);
    const size_t mark = LogFile::mark();
    EXPECT_TRUE(group.execute());
    EXPECT_NE(LogFile::since(mark).find("ACTION(execute) 'SwitchToFocus')"), std::string::npos);
    EXPECT_STREQ(named.typeName(), "SwitchToFocus");
}
