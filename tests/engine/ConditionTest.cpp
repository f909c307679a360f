// Conditions over providers: comparisons of each value type, change detectors with and without
// a threshold, the short-circuit of Or, event matchers, and change detectors behind an event
// trigger.

#include "Support.h"

#include "widget-engine/Condition.h"
#include "widget-engine/EventMatcher.h"
#include "widget-engine/EventTrigger.h"
#include "widget-engine/ValueProviders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Engine;

namespace {

// A provider the test moves, counting how often it is read.
template <typename T>
class Source final : public ValueProvider<T> {
public:
    // The default is the type's zero value: 0, false or, for a text, a null pointer.
    explicit Source(T v = T {})
        : current(v)
    {
    }
    const char* name() const override { return "Source"; }
    T value() const override
    {
        // The count lets a test prove that a condition was not evaluated; it is mutable because
        // value() is const.
        ++reads;
        return current;
    }
    // Written directly by the tests. Nobody is notified, so a condition notices a new value only
    // when it is next evaluated.
    T current;
    mutable int reads { 0 };
};

template <typename T>
struct CompareCase {
    T value;
    // A plain number, so that a case can also pass one without using a named comparison.
    uint32_t operation;
    T reference;
    bool expected;
};

// Callers must name T, because it cannot be deduced from a braced list of cases. Each case gets a
// new condition, constructed without a provider and bound through setProvider.
template <typename T>
void checkCompares(const std::vector<CompareCase<T>>& cases)
{
    for (const CompareCase<T>& c : cases) {
        Source<T> source(c.value);
        Compare<T> condition(nullptr, c.reference, c.operation);
        condition.setProvider(&source);
        EXPECT_EQ(condition.evaluate(), c.expected)
            << "value " << c.value << " operation " << c.operation << " reference " << c.reference;
    }
}

} // namespace

TEST(Compare, IntegersAsSignedNumbers)
{
    // The row with -1 less than 0 tells signed from unsigned: as uint32_t, -1 would be 4294967295
    // and not less. The bare operation numbers 9 and 6 give false even on equal values.
    checkCompares<int>({
        { 4, CompareGreater, 3, true },     { 3, CompareGreater, 3, false },  { -1, CompareLess, 0, true },
        { 3, CompareEqual, 3, true },       { 3, CompareNotEqual, 3, false }, { 3, CompareGreaterOrEqual, 3, true },
        { 2, CompareGreaterOrEqual, 3, false }, { 3, CompareLessOrEqual, 3, true },
        { -5, CompareGreater, -6, true },   { 4, 9, 3, false },               { 3, 9, 3, false },
        { 3, 6, 3, false },
    });
}

TEST(Compare, FlagsAsZeroAndOne)
{
    // True counts as 1 and false as 0, so true is greater than false, and true less or equal false
    // fails as 1 <= 0.
    checkCompares<bool>({
        { true, CompareGreater, false, true },
        { false, CompareGreater, false, false },
        { false, CompareLess, true, true },
        { true, CompareEqual, true, true },
        { true, CompareNotEqual, false, true },
        { true, CompareLessOrEqual, false, false },
    });
}

TEST(Compare, FloatsAsIeeeNumbersSoANanFailsAllButNotEqual)
{
    const float nan = std::nanf("");
    // An ordered comparison with a NaN is false, so greater-or-equal cannot be built as the
    // negation of less: that would turn true here. The two zeros differ in their bits but are
    // equal as numbers.
    checkCompares<float>({
        { 1.5f, CompareGreater, 1.25f, true }, { 1.25f, CompareEqual, 1.25f, true }, { -0.0f, CompareEqual, 0.0f, true },
        { nan, CompareNotEqual, 1.0f, true },  { nan, CompareEqual, nan, false },     { 1.0f, CompareEqual, nan, false },
        { nan, CompareGreater, 0.0f, false },  { nan, CompareLess, 0.0f, false },     { nan, CompareGreaterOrEqual, 0.0f, false },
        { nan, CompareLessOrEqual, 0.0f, false },
    });
}

TEST(Compare, TextsInStrcmpOrderNotNumerically)
{
    // "10" sorts before "2" because '1' is below '2', though 10 is the larger number. It sorts
    // after "1" because a text follows its own prefix.
    checkCompares<const char*>({
        { "10", CompareGreaterOrEqual, "1", true },
        { "10", CompareGreaterOrEqual, "2", false },
        { "abc", CompareEqual, "abc", true },
        { "abc", CompareLess, "abd", true },
        { "abc", CompareNotEqual, "ab", true },
        { "", CompareLessOrEqual, "a", true },
        { "b", 7, "a", false },
    });
}

TEST(Compare, AnUnboundProviderFailsInsteadOfCrashing)
{
    // The reference is 0 and the operation is equality, so a missing provider that was read as 0
    // would wrongly give true.
    Compare<int> condition(nullptr, 0, CompareEqual);
    EXPECT_FALSE(condition.evaluate());
    // Unlike the unbound case, there is a provider here; only the text it returns is null.
    Source<const char*> empty(nullptr);
    Compare<const char*> text(&empty, "", CompareEqual);
    EXPECT_TRUE(text.evaluate()) << "a null text compares as the empty text";
}

namespace {

// One detector takes the values in turn, and results[i] is the answer to values[i]; both lists
// therefore need the same length.
struct PreviousCase {
    const char* what;
    bool useThreshold;
    // The sign gives the direction: 10 asks for a rise of at least 10 since the previous
    // evaluation, -10 for a fall of at least 10.
    int32_t threshold;
    std::vector<int> values;
    std::vector<bool> results;
};

} // namespace

TEST(ComparePrevious, IntegerChangesAndSteps)
{
    // The base moves with every evaluation, whether it reports or not: in "rise of 10", 3 is no
    // rise but becomes the base from which 13 is. A threshold of 0 is met by an unchanged value
    // too. Across the full range the step is 4294967295, which wrapped to 32 signed bits would be
    // -1 and miss the rise.
    const PreviousCase cases[] = {
        { "any change", false, 0, { 5, 5, 6, 6, 4 }, { false, false, true, false, true } },
        { "rise of 10", true, 10, { 0, 5, 15, 3, 13 }, { false, false, true, false, true } },
        { "fall of 10", true, -10, { 20, 5, 0, 10, -1 }, { false, true, false, false, true } },
        { "threshold 0 always", true, 0, { 1, 1, 1, 2 }, { false, true, true, true } },
        { "no overflow", false, 0, { INT32_MAX, INT32_MIN, INT32_MIN }, { false, true, false } },
        { "rise across the range", true, 10, { INT32_MIN, INT32_MAX }, { false, true } },
    };
    for (const PreviousCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A detector remembers its last value, so each case needs a new one. Its first evaluation
        // has nothing to compare with and is false.
        Source<int> source;
        ComparePrevious<int> condition(nullptr, c.threshold, c.useThreshold);
        condition.setProvider(&source);
        for (size_t i = 0; i < c.values.size(); ++i) {
            source.current = c.values[i];
            EXPECT_EQ(condition.evaluate(), c.results[i]) << "evaluation " << i << " on " << c.values[i];
        }
    }
}

TEST(ComparePrevious, FlagsCompareAsZeroAndOne)
{
    Source<bool> source(false);
    // Rising to true is a step of 1 and meets the threshold; falling back is -1 and does not. Both
    // detectors read the same source but remember their previous values separately.
    ComparePrevious<bool> rising(&source, 1, true);
    ComparePrevious<bool> any(&source);
    const std::vector<bool> values { false, true, true, false };
    const std::vector<bool> rises { false, true, false, false };
    const std::vector<bool> changes { false, true, false, true };
    for (size_t i = 0; i < values.size(); ++i) {
        source.current = values[i];
        EXPECT_EQ(rising.evaluate(), rises[i]) << i;
        EXPECT_EQ(any.evaluate(), changes[i]) << i;
    }
}

TEST(ComparePrevious, TextsAreWatchedThroughTheirHash)
{
    Source<const char*> source("REC");
    ComparePrevious<const char*> condition(&source);
    EXPECT_FALSE(condition.evaluate()) << "the first evaluation only learns the text";
    EXPECT_FALSE(condition.evaluate());
    std::string changed = "STBY";
    source.current = changed.c_str();
    EXPECT_TRUE(condition.evaluate());
    // A second buffer with the same characters has another address, so a detector that compared
    // pointers would report a change here.
    std::string same = "STBY";
    source.current = same.c_str();
    EXPECT_FALSE(condition.evaluate()) << "equal text in another buffer is no change";
    // h = c ^ rotl(h, 5): "ab" = 'b' ^ ('a' << 5).
    EXPECT_EQ(ComparePrevious<const char*>::hash("ab"), uint32_t('b') ^ (uint32_t('a') << 5));
    EXPECT_EQ(ComparePrevious<const char*>::hash(""), 0u);
    // Sign extension of the byte would give 0xffffffff instead.
    EXPECT_EQ(ComparePrevious<const char*>::hash("\xff"), 0xffu) << "bytes are taken unsigned";
}

TEST(Or, StopsAtTheFirstTrueConditionSoLaterDetectorsSeeTheChangeLater)
{
    Source<int> first(0);
    Source<int> second(0);
    ComparePrevious<int> a(&first);
    ComparePrevious<int> b(&second);
    // The null entry comes first, so the evaluations below also show that it is passed over and
    // does not end the search.
    Condition* table[] = { nullptr, &a, &b };
    Or either(table, 3);
    EXPECT_FALSE(either.evaluate()) << "both learn their values";
    first.current = 1;
    second.current = 1;
    EXPECT_TRUE(either.evaluate());
    // Still the one read from the learning round: the first detector answered true and ended the
    // search.
    EXPECT_EQ(second.reads, 1) << "the second detector was not evaluated";
    // By now the first detector has taken over the 1 and is false, so the second one is reached
    // and compares 1 with the 0 it learned.
    EXPECT_TRUE(either.evaluate()) << "the second detector reports the change it has not seen yet";
    EXPECT_EQ(second.reads, 2);
    EXPECT_FALSE(either.evaluate());

    Or none(nullptr, 0);
    EXPECT_FALSE(none.evaluate());
    Condition* onlyNull[] = { nullptr };
    EXPECT_FALSE(Or(onlyNull, 1).evaluate());
    // The first detector has settled and is false, so the result comes from condElse.
    Condition* withElse[] = { &a, &condElse };
    EXPECT_TRUE(Or(withElse, 2).evaluate());
}

TEST(EventMatchers, SingleAndGroups)
{
    const SingleEventMatcher single(140);
    EXPECT_TRUE(single.matches(140));
    EXPECT_FALSE(single.matches(141));
    const int32_t events[] = { 5, 7, 200 };
    const GroupEventMatcher group(events, 3);
    const GroupEventMatcher firstTwo(events, 2);
    // With a count of 0 nothing matches, not even event 0, although the array has entries.
    const GroupEventMatcher empty(events, 0);
    for (int e : { 5, 7, 200 })
        EXPECT_TRUE(group.matches(e)) << e;
    EXPECT_FALSE(group.matches(6));
    EXPECT_FALSE(firstTwo.matches(200)) << "only the first count entries are searched";
    for (int e : { 5, 7, 200, 0 })
        EXPECT_FALSE(empty.matches(e)) << e;
}

namespace {

class ChangeTriggers : public EngineTest::GuiFixture {};

} // namespace

// The root module's triggers: a change detector on a variable, evaluated on every notification
// of it, posts its event once per change.
TEST_F(ChangeTriggers, ADetectorBehindATriggerPostsOncePerChange)
{
    std::vector<std::string> log;
    // The same number as the trigger posts below; it is what ties the trigger to the page's
    // reaction.
    SingleEventMatcher onChange(300);
    EngineTest::RecordingAction note(log, "changed");
    Action* table[] = { &note };
    Reaction reaction { table, 1, &onChange, true, nullptr, nullptr };
    Reaction* reactions[] = { &reaction };
    Page page(EngineTest::pageDescriptor("Root"));
    page.setReactions(reactions, nullptr, 1);
    gui.setActivePage(&page);

    EngineTest::IntVariable zoom("ZoomPosition", 10);
    EngineTest::IntVariable focus("FocusPosition", 10);
    ComparePrevious<int> zoomMoved(&zoom, 5, true);
    ComparePrevious<int> focusMoved(&focus);
    Condition* either[] = { &zoomMoved, &focusMoved };
    Or moved(either, 2);
    // The path of a change: setValue notifies the trigger, which evaluates the Or and posts event
    // 300 when it is true. processEvents then brings the event to the page's reaction, whose
    // action adds one entry to the log.
    EventTrigger trigger(&moved, 300, true);
    zoom.observers.push_back(&trigger);
    focus.observers.push_back(&trigger);
    trigger.update(); // the start-up synchronisation: both detectors learn their values

    const struct {
        EngineTest::IntVariable* variable;
        int value;
        // A running total, since the log is not cleared between steps.
        size_t events;
    } steps[] = {
        { &zoom, 12, 0 }, // a rise below the threshold
        { &zoom, 20, 1 }, // 12 -> 20
        { &focus, 11, 2 },
        { &focus, 11, 2 }, // equal values notify nobody
        { &zoom, 30, 3 },
        { &zoom, 29, 3 },
    };
    for (const auto& s : steps) {
        s.variable->setValue(s.value);
        // The event waits in the queue until this call, so without it the count would not yet
        // include the current step.
        gui.processEvents();
        EXPECT_EQ(log.size(), s.events) << s.variable->name() << " = " << s.value;
    }
    // The page, its reaction and the action are locals, so the GUI must let go of the page before
    // they are destroyed.
    gui.setActivePage(nullptr);
}
