// The rules every variable shares: a value is stored only when it differs, and a change reaches
// the observers in table order and then the write-back callback.

#include "BridgeSupport.h"

#include <cmath>
#include <limits>

using namespace Backend;
using namespace BridgeTest;

namespace {

// Fixture with three recording observers in one table. Once observe() has wired a variable, one
// complete notification leaves exactly four journal entries: a, b, c and callback. Tests that
// expect a size of 4 rely on this, and an empty journal means that no notification ran.
class AccessTest : public Bridge {
protected:
    RecordingObserver a { "a" };
    RecordingObserver b { "b" };
    RecordingObserver c { "c" };
    Engine::Observer* table[3] { &a, &b, &c };

    // A template, so scalars and texts get the same wiring. Attaching is itself silent, so a test
    // may store its starting value first and call this afterwards.
    template <typename V>
    void observe(V& variable)
    {
        variable.attach(table, 3);
        variable.setCallback(recordCallback);
    }
};

TEST_F(AccessTest, ChangeNotifiesObserversInTableOrderThenTheCallback)
{
    Var<int> speed;
    observe(speed);
    EXPECT_TRUE(speed.setValue(5));
    EXPECT_EQ(journal(), (std::vector<std::string> { "a", "b", "c", "callback" }));
    EXPECT_EQ(speed.value(), 5);

    // Entries accumulate, so without this clear the four from the first change would hide the
    // silence of the second. The true returned below means the value was accepted, not that it
    // changed.
    Journal::entries.clear();
    EXPECT_TRUE(speed.setValue(5));
    EXPECT_TRUE(journal().empty());
}

// Fresh variables already hold false and 0, so setting those values for the first time is no
// change.
TEST_F(AccessTest, UnchangedBoolAndIntNotifyNobody)
{
    Var<bool> lock;
    Var<int> count;
    observe(lock);
    observe(count);
    EXPECT_TRUE(lock.setValue(false));
    EXPECT_TRUE(count.setValue(0));
    EXPECT_TRUE(journal().empty());
}

// One transition: before is stored while nobody is attached, after is the value under test.
// storedNegativeZero is read only in rows where notified is false.
struct FloatCase {
    float before;
    float after;
    bool notified;
    bool storedNegativeZero;
};

// With a plain comparison NaN would differ from itself and every repeated set would notify. In the
// row from -0.0 to 0.0 the set is taken as no change, so the old -0.0 stays stored and its sign
// bit is still set.
TEST_F(AccessTest, FloatEqualityTreatsNaNAsEqualAndSignedZerosAsOneValue)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const FloatCase cases[] = {
        { nan, nan, false, false },
        { nan, 1.0f, true, false },
        { 0.0f, -0.0f, false, false },
        { -0.0f, 0.0f, false, true },
        { 1.0f, 1.0f, false, false },
        { 1.0f, 1.5f, true, false },
    };
    // Here c names the case and hides the observer c; observe() still reaches that observer
    // through table.
    for (const FloatCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << " -> " << c.after);
        Var<float> zoom;
        // From a third value, so that -0.0 is stored rather than taken for the initial 0.
        zoom.setValueAccess(7.0f);
        zoom.setValueAccess(c.before);
        // Drops what the previous case left behind, since the journal outlives the loop's
        // variable.
        Journal::entries.clear();
        observe(zoom);
        EXPECT_TRUE(zoom.setValue(c.after));
        EXPECT_EQ(!journal().empty(), c.notified);
        if (!c.notified) {
            // signbit is needed because 0.0 and -0.0 compare equal, so EXPECT_EQ on the values
            // could not tell which one is stored.
            EXPECT_EQ(std::signbit(zoom.value()), c.storedNegativeZero);
        }
    }
}

TEST_F(AccessTest, DoubleKeepsTheSameRules)
{
    Variable::Scalar<double> distance;
    distance.setValueAccess(std::nan(""));
    observe(distance);
    EXPECT_TRUE(distance.setValue(std::nan("")));
    EXPECT_TRUE(journal().empty());
    EXPECT_TRUE(distance.setValue(2.0));
    EXPECT_EQ(journal().size(), 4u);
}

// Text variable with four bytes of storage, that is three characters and the terminator. The
// storage has to be configured before a text is set, as setValue refuses texts without it.
class StringTest : public AccessTest {
protected:
    char buffer[4] {};
    Var<const char*> text;
    void SetUp() override
    {
        AccessTest::SetUp();
        text.configStorage(buffer, sizeof buffer);
        observe(text);
    }
};

// "abc" takes 3 + 1 = 4 bytes and fits exactly; "abcd" would take 5. A text that is too long is
// refused whole rather than cut, so the old text stays and no observer runs.
TEST_F(StringTest, TextsUpToCapacityMinusOneFit)
{
    EXPECT_TRUE(text.setValue("abc"));
    EXPECT_STREQ(text.value(), "abc");
    // Compares pointers, not texts: value() hands out the configured buffer itself.
    EXPECT_EQ(text.value(), buffer);
    EXPECT_EQ(journal().size(), 4u);

    Journal::entries.clear();
    EXPECT_FALSE(text.setValue("abcd"));
    EXPECT_STREQ(buffer, "abc");
    EXPECT_TRUE(journal().empty());
}

TEST_F(StringTest, SameTextElsewhereIsNoChangeAndNullIsRefused)
{
    ASSERT_TRUE(text.setValue("ab"));
    Journal::entries.clear();
    // A separate array, so its address differs from the stored text's. A comparison by pointer
    // would wrongly see a change here.
    const char other[] = "ab";
    EXPECT_TRUE(text.setValue(other));
    EXPECT_TRUE(journal().empty());
    EXPECT_FALSE(text.setValue(nullptr));
    EXPECT_STREQ(text.value(), "ab");
}

// Source and destination overlap: buffer + 1 points at "bc" inside the bytes being overwritten.
// The copy must cope with that, which strcpy does not promise.
TEST_F(StringTest, TailOfItsOwnBufferIsAcceptedAsANewText)
{
    ASSERT_TRUE(text.setValue("abc"));
    EXPECT_TRUE(text.setValue(buffer + 1));
    EXPECT_STREQ(text.value(), "bc");
}

TEST_F(AccessTest, StringWithoutStorageRefusesEveryText)
{
    Var<const char*> text;
    observe(text);
    EXPECT_EQ(text.value(), nullptr);
    EXPECT_FALSE(text.setValue(""));
    EXPECT_TRUE(journal().empty());
}

// A plain variable has nothing to fetch, so syncData returns true either way; forcing it notifies
// even though the value never changed.
TEST_F(AccessTest, SyncDataNotifiesOnlyWhenForced)
{
    Var<int> level;
    observe(level);
    EXPECT_TRUE(level.syncData(false));
    EXPECT_TRUE(journal().empty());
    EXPECT_TRUE(level.syncData(true));
    EXPECT_EQ(journal(), (std::vector<std::string> { "a", "b", "c", "callback" }));
}

TEST_F(AccessTest, EmptyOrResetSubjectCallsOnlyTheCallback)
{
    Variable::Subject subject;
    EXPECT_TRUE(subject.empty());
    subject.setCallback(recordCallback);
    subject.notify();
    EXPECT_EQ(journal(), (std::vector<std::string> { "callback" }));

    Journal::entries.clear();
    subject.attach(table, 3);
    EXPECT_FALSE(subject.empty());
    // reset() drops the table but keeps the callback: it is not installed again, yet the next
    // notify() still calls it.
    subject.reset();
    EXPECT_TRUE(subject.empty());
    subject.notify();
    EXPECT_EQ(journal(), (std::vector<std::string> { "callback" }));
}

// The loop looks at the subject's current table on each step, so b is never reached after the
// reset. The callback lies outside the loop and still runs.
TEST_F(AccessTest, ObserverThatResetsEndsTheLoopButNotTheCallback)
{
    Variable::Subject subject;
    RecordingObserver resetter { "reset", [&] { subject.reset(); } };
    Engine::Observer* observers[] = { &a, &resetter, &b };
    subject.attach(observers, 3);
    subject.setCallback(recordCallback);
    subject.notify();
    EXPECT_EQ(journal(), (std::vector<std::string> { "a", "reset", "callback" }));
}

// The index survives the switch. The switcher runs at index 0, the loop goes on at index 1 of the
// replacement, so y and z are called while x, a and b are not.
TEST_F(AccessTest, ObserverThatAttachesContinuesInTheNewTableAtTheNextIndex)
{
    Variable::Subject subject;
    RecordingObserver x { "x" };
    RecordingObserver y { "y" };
    RecordingObserver z { "z" };
    Engine::Observer* replacement[] = { &x, &y, &z };
    RecordingObserver switcher { "switch", [&] { subject.attach(replacement, 3); } };
    Engine::Observer* observers[] = { &switcher, &a, &b };
    subject.attach(observers, 3);
    subject.notify();
    EXPECT_EQ(journal(), (std::vector<std::string> { "switch", "y", "z" }));
}

// Setting 20 calls clamp, which sets 10 and starts a full inner round: clamp, a, callback. The
// outer round then resumes at index 1 with a and callback, so both see 10 twice and never 20.
TEST_F(AccessTest, ChangeInsideAnObserverRunsANestedCompleteNotification)
{
    Var<int> value;
    // The nested call finds 10, fails this test and does nothing, which ends the recursion.
    RecordingObserver clamp { "clamp", [&] {
                                 if (value.value() > 10)
                                     value.setValue(10);
                             } };
    Engine::Observer* observers[] = { &clamp, &a };
    value.attach(observers, 2);
    value.setCallback(recordCallback);
    EXPECT_TRUE(value.setValue(20));
    EXPECT_EQ(value.value(), 10);
    EXPECT_EQ(journal(), (std::vector<std::string> { "clamp", "clamp", "a", "callback", "a", "callback" }));
}

// The callback has to be read after the loop; a copy taken before it would still be unset here.
TEST_F(AccessTest, CallbackInstalledDuringTheLoopIsCalled)
{
    Variable::Subject subject;
    RecordingObserver installer { "install", [&] { subject.setCallback(recordCallback); } };
    Engine::Observer* observers[] = { &installer };
    subject.attach(observers, 1);
    subject.notify();
    EXPECT_EQ(journal(), (std::vector<std::string> { "install", "callback" }));
}

// Writes a fixed text into whatever buffer it is handed.
class FillingSource : public Variable::IReadAccess<const char*> {
public:
    // On entry out must point at writable memory with room for the five bytes of "lens". On
    // failure neither the buffer nor out is touched.
    bool getValue(const char*& out) const override
    {
        if (failing)
            return false;
        std::strcpy(const_cast<char*>(out), "lens");
        // Leaves a foreign pointer behind, so the test can tell that HostValue returns its own
        // buffer and not what the source put here.
        out = "elsewhere";
        return true;
    }
    unsigned size() const override { return 0; }
    bool failing { false };
};

TEST_F(AccessTest, HostValueHandsOutItsBufferOrNothing)
{
    FillingSource source;
    char buffer[8] {};
    Variable::HostValue<const char*> host(&source, buffer, sizeof buffer);
    const char* out = "untouched";
    EXPECT_TRUE(host.getValue(out));
    EXPECT_EQ(out, buffer);
    EXPECT_STREQ(buffer, "lens");
    EXPECT_EQ(host.size(), 8u);

    source.failing = true;
    // A marker: a failed read must leave the caller's pointer as it was, not null it or point it
    // at the buffer.
    out = "untouched";
    EXPECT_FALSE(host.getRawValue(out));
    EXPECT_STREQ(out, "untouched");
}

// An int constant reports size 1, a text constant the size it was given (5, "Iris" with its
// terminator), a plain variable 0. None of the providers tried here offers a direct value.
TEST_F(AccessTest, ConstantProvidersAndPlainVariablesReportTheirSizes)
{
    Variable::StaticValue<int> ten(10);
    Variable::StaticValue<const char*> name("Iris", 5);
    Var<int> variable;
    int out = 0;
    const char* text = nullptr;
    EXPECT_TRUE(ten.getValue(out));
    EXPECT_EQ(out, 10);
    EXPECT_EQ(ten.size(), 1u);
    EXPECT_TRUE(name.getRawValue(text));
    EXPECT_STREQ(text, "Iris");
    EXPECT_EQ(name.size(), 5u);
    EXPECT_EQ(variable.size(), 0u);
    EXPECT_FALSE(variable.getDirectValue(out));
    EXPECT_FALSE(ten.getDirectValue(out));
}

TEST(BackendErrorMessage, PrintsTheTextAsGivenWithoutANewline)
{
    // Must exist before the call, or the message would not be captured. As no newline is added, a
    // caller that wants one has to put it in the format.
    StdoutCapture capture;
    backendErrorMessage("value %d of '%s'", 5, "Focus");
    EXPECT_EQ(capture.text(), "value 5 of 'Focus'");
}

} // namespace
