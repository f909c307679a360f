// Event matching on reaction holders: the order reactions are tried in, what makes one valid,
// touch events reaching the widget under the finger, timers, behaviour containers with their
// user buttons, and event triggers.

#include "Support.h"

#include "widget-engine/BehaviorContainer.h"
#include "widget-engine/Condition.h"
#include "widget-engine/EventMatcher.h"
#include "widget-engine/EventTrigger.h"
#include "widget-engine/Events.h"
#include "widget-engine/Timer.h"
#include "widget-engine/Trace.h"
#include "widget-engine/UserButton.h"

using namespace Engine;
using namespace EngineTest;

namespace {

// One logging action and one reaction per label, all answering the same matcher.
struct ReactionSet {
    // Each vector is filled completely before addresses of its elements are taken, because growth
    // would move the elements and leave those pointers dangling. The matcher is held by address
    // too, so it must outlive the set.
    ReactionSet(std::vector<std::string>& log, const EventMatcher& matcher, std::vector<std::string> labels)
    {
        for (const std::string& label : labels)
            actions.push_back(std::make_unique<RecordingAction>(log, label));
        for (auto& a : actions)
            actionTables.push_back(a.get());
        // Each reaction gets a table of one action: the address of its own slot in actionTables,
        // with a count of 1.
        for (size_t i = 0; i < actions.size(); ++i)
            reactions.push_back(Reaction { &actionTables[i], 1, &matcher, true, nullptr, nullptr });
        for (Reaction& r : reactions)
            table.push_back(&r);
    }
    std::vector<std::unique_ptr<RecordingAction>> actions;
    std::vector<Action*> actionTables;
    std::vector<Reaction> reactions;
    // Keeps the order of the labels, so a label's position is also its index in the page's
    // reaction table.
    std::vector<Reaction*> table;
};

// Widgets a and b overlap in the square from 50 to 100, while c stands apart. A touch at 60,60
// therefore hits both, one at 10,10 only a, and one at 320,320 only c.
class Reactions : public GuiFixture {
protected:
    void SetUp() override
    {
        GuiFixture::SetUp();
        pageKids[0] = &a;
        pageKids[1] = &b;
        pageKids[2] = &c;
        page.setChildren(pageKids, 3);
    }
    // Posted events wait in the queue until this runs, so a test has to call it before it looks at
    // the log.
    void run()
    {
        gui.processEvents();
    }
    // Press and release are both handed over before one processing run, with no time passing
    // between them on the fake clock.
    void tap(int x, int y)
    {
        gui.handleTouch(TouchPoint { x, y, TouchPoint::Touch, 0 });
        gui.handleTouch(TouchPoint { x, y, TouchPoint::Release, 0 });
        run();
    }

    std::vector<std::string> log;
    Page page { pageDescriptor("Reactions") };
    TestWidget a { "a", 0, 0, 100, 100 };
    TestWidget b { "b", 50, 50, 100, 100 };
    TestWidget c { "c", 300, 300, 50, 50 };
    Widget* pageKids[3] {};
    SingleEventMatcher onUser { int(userEvent) };
};

} // namespace

TEST_F(Reactions, EveryValidReactionRunsTheHigherTableIndexFirst)
{
    ReactionSet set(log, onUser, { "low", "high" });
    page.setReactions(set.table.data(), nullptr, 2);
    gui.setActivePage(&page);
    gui.postEvent(userEvent);
    run();
    EXPECT_EQ(log, (std::vector<std::string> { "high", "low" }));
}

TEST_F(Reactions, OnlyEnabledMatchingReactionsOfReactiveOwnersFire)
{
    SingleEventMatcher other(int(userEvent) + 1);
    struct Case {
        const char* what;
        std::function<void(Reaction&)> prepare;
        bool fires;
    };
    // An owner has to be shown and enabled, and if it can take the focus it must also have it. The
    // last two cases show that a focused widget and the active page itself qualify.
    const Case cases[] = {
        { "plain", [](Reaction&) {}, true },
        { "disabled", [](Reaction& r) { r.setEnabled(false); }, false },
        { "no matcher", [](Reaction& r) { r.matcher = nullptr; }, false },
        { "other event", [&](Reaction& r) { r.matcher = &other; }, false },
        { "owner shown", [&](Reaction& r) { r.owner = &a; }, true },
        { "owner hidden", [&](Reaction& r) { r.owner = &a; a.setVisible(false); }, false },
        { "owner disabled", [&](Reaction& r) { r.owner = &a; a.setDisabled(true); }, false },
        { "owner focusable", [&](Reaction& r) { r.owner = &a; a.focusable = true; }, false },
        { "owner focused", [&](Reaction& r) { r.owner = &a; a.focusable = a.focused = true; }, true },
        { "owner page", [&](Reaction& r) { r.owner = &page; }, true },
    };
    gui.setActivePage(&page);
    for (const Case& c : cases) {
        // The set lives for one round only, while the page keeps pointing at its table until the
        // next setReactions call.
        ReactionSet set(log, onUser, { c.what });
        c.prepare(set.reactions[0]);
        page.setReactions(set.table.data(), nullptr, 1);
        log.clear();
        gui.postEvent(userEvent);
        run();
        EXPECT_EQ(log.size(), c.fires ? 1u : 0u) << c.what;
        // The cases share widget a, so its state is put back; otherwise the hidden owner would
        // also silence the cases after it.
        a.setVisible(true);
        a.setDisabled(false);
        a.focusable = a.focused = false;
    }
    // The last set is already destroyed, so the page must let go of its table before anything uses
    // the page again.
    page.setReactions(nullptr, nullptr, 0);
}

TEST_F(Reactions, ATapFiresOnlyTheHighestReactionWhoseWidgetIsHit)
{
    SingleEventMatcher onTap(Event_TouchTouched);
    ReactionSet set(log, onTap, { "a", "b" });
    // The areas run parallel to the reaction table: entry i is the widget that a touch must hit
    // for reaction i.
    Widget* areas[] = { &a, &b };
    page.setReactions(set.table.data(), areas, 2);
    gui.setActivePage(&page);

    // The point lies in both widgets. Reaction b has the higher index and takes the tap, so a is
    // not run, unlike an ordinary event, which runs every valid match.
    tap(60, 60);
    EXPECT_EQ(log, (std::vector<std::string> { "b" }));
    log.clear();
    tap(10, 10);
    EXPECT_EQ(log, (std::vector<std::string> { "a" }));
    log.clear();
    tap(320, 320);
    EXPECT_TRUE(log.empty());
}

TEST_F(Reactions, ATapOutsideEveryReactionStillRestartsATimerItHits)
{
    SingleEventMatcher onTap(Event_TouchTouched);
    ReactionSet set(log, onTap, { "a" });
    Widget* areas[] = { &a };
    page.setReactions(set.table.data(), areas, 1);
    // An interval of 300 ms, no repeats, started by a tap, with no stop matcher and no actions:
    // the test looks at nothing but its running state.
    Timer timer(300, 0, &onTap, nullptr, true, nullptr, 0, nullptr, 0);
    Timer* timers[] = { &timer };
    Widget* timerAreas[] = { &c };
    page.setTimers(timers, timerAreas, 1);
    gui.setActivePage(&page);

    tap(10, 10); // the reaction takes the tap; the timer is not looked at
    EXPECT_FALSE(timer.isRunning());
    tap(320, 320);
    // The one entry comes from the first tap; the second hit no reaction and so went on to the
    // timer.
    EXPECT_TRUE(log.size() == 1);
    // The clock has not moved since the start, so the whole interval is left.
    EXPECT_EQ(timer.remaining(), 300);
}

TEST_F(Reactions, TouchEndReachesTheWidgetWhereTheTouchStarted)
{
    SingleEventMatcher onEnd(Event_TouchEnd);
    ReactionSet set(log, onEnd, { "a", "b" });
    Widget* areas[] = { &a, &b };
    page.setReactions(set.table.data(), areas, 2);
    gui.setActivePage(&page);
    gui.handleTouch(TouchPoint { 10, 10, TouchPoint::Touch, 0 });
    // The finger leaves a and is lifted over b alone. The end of the touch still goes to a, where
    // it went down.
    gui.handleTouch(TouchPoint { 140, 140, TouchPoint::Move, 0 });
    FakeClock::now += 1000;
    gui.handleTouch(TouchPoint { 140, 140, TouchPoint::Release, 0 });
    run();
    EXPECT_EQ(log, (std::vector<std::string> { "a" }));
}

namespace {

// A timer on the active page, started by event 201 and stopped by 202, advanced by the
// refresh cycle in steps of the fake clock.
class Timers : public Reactions {
protected:
    // The page refers to the timers array, not to the timer itself, so the slot must be refilled
    // as soon as the old timer is replaced. The start event is processed before returning: an
    // enabled timer is then running with its full interval ahead.
    void start(int32_t interval, int32_t repeat, bool enabled = true)
    {
        timer = std::make_unique<Timer>(interval, repeat, &onStart, &onStop, enabled, tickTable, 1, finalTable, 1);
        timers[0] = timer.get();
        page.setTimers(timers, nullptr, 1);
        gui.setActivePage(&page);
        gui.postEvent(201);
        run();
    }
    // Runs cycles of step milliseconds for the given time.
    void advance(uint32_t ms, uint32_t step = 100)
    {
        // The clock moves before each cycle, so the cycle sees the new time. A time that is no
        // multiple of the step is rounded up to whole steps.
        for (uint32_t t = 0; t < ms; t += step) {
            FakeClock::now += step;
            run();
        }
    }
    size_t ticks() const { return size_t(std::count(log.begin(), log.end(), "tick")); }

    SingleEventMatcher onStart { 201 };
    SingleEventMatcher onStop { 202 };
    RecordingAction tick { log, "tick" };
    RecordingAction last { log, "final" };
    Action* tickTable[1] { &tick };
    Action* finalTable[1] { &last };
    std::unique_ptr<Timer> timer;
    Timer* timers[1] {};
};

} // namespace

TEST_F(Timers, ACountedTimerRunsItsFinalActionsWithTheLastRun)
{
    // Runs fall due at 200, 400, 600, 800 and 1000 ms, so 900 ms give four, and the next 100 ms
    // bring the fifth together with the final action.
    start(200, 5);
    advance(900);
    EXPECT_EQ(ticks(), 4u);
    advance(100);
    EXPECT_EQ(log, (std::vector<std::string> { "tick", "tick", "tick", "tick", "tick", "final" }));
    advance(1000);
    EXPECT_EQ(ticks(), 5u);
}

TEST_F(Timers, OnceAndEndlessTimers)
{
    // A repeat count of 0 gives a single run and does not call the final actions, although the
    // timer has some.
    start(200, 0);
    advance(1000);
    EXPECT_EQ(log, (std::vector<std::string> { "tick" }));

    log.clear();
    // A count of -1 runs without end: 1000 / 200 = 5 ticks before the stop event.
    start(200, -1);
    advance(1000);
    EXPECT_EQ(ticks(), 5u);
    // The stop is handled in the first cycle of the next advance, 100 ms after the fifth tick and
    // so before a sixth is due. Stopping does not run the final actions either.
    gui.postEvent(202);
    advance(1000);
    EXPECT_EQ(ticks(), 5u);
    EXPECT_EQ(std::count(log.begin(), log.end(), "final"), 0);
}

TEST_F(Timers, AStartWhileRunningRestartsTheFullInterval)
{
    start(200, 3);
    advance(150, 150);
    // The event waits for the next cycle, which handles it before charging the 150 ms that have
    // passed. The timer is reset to 200 and then reduced to 50. Without the restart it would have
    // fired at 200 ms, within these 300.
    gui.postEvent(201);
    advance(150, 150);
    EXPECT_EQ(ticks(), 0u);
    EXPECT_EQ(timer->remaining(), 50);
    EXPECT_EQ(timer->repeatsLeft(), 3);
    advance(50, 50);
    EXPECT_EQ(ticks(), 1u);
}

TEST_F(Timers, ADisabledTimerNeitherStartsNorAdvances)
{
    start(200, 0, false);
    EXPECT_FALSE(timer->isRunning());
    // Neither the start event nor this call makes a disabled timer run its action, however much
    // time passes. Once enabled it completes one full interval without a further start event.
    timer->restart();
    advance(1000);
    EXPECT_TRUE(log.empty());
    timer->setEnabled(true);
    advance(200);
    EXPECT_EQ(ticks(), 1u);
}

namespace {

// Two user actions (A inactive, B active) and one button whose selector picks between them.
class UserButtons : public GuiFixture {
protected:
    void SetUp() override
    {
        GuiFixture::SetUp();
        container.setUserActions(actions, 2);
        container.setUserButtons(buttons, 1);
        selector.observers.push_back(&button);
        // Comes last because the button needs the container's actions to turn the selector value 0
        // into action A. Binding it already logs "bind A".
        button.update();
    }

    std::vector<std::string> log;
    RecordingAction pressA { log, "press A" }, releaseA { log, "release A" }, bindA { log, "bind A" },
        unbindA { log, "unbind A" };
    RecordingAction pressB { log, "press B" }, releaseB { log, "release B" }, bindB { log, "bind B" },
        unbindB { log, "unbind B" };
    Action* pressATable[1] { &pressA };
    Action* releaseATable[1] { &releaseA };
    Action* bindATable[1] { &bindA };
    Action* unbindATable[1] { &unbindA };
    Action* pressBTable[1] { &pressB };
    Action* releaseBTable[1] { &releaseB };
    Action* bindBTable[1] { &bindB };
    Action* unbindBTable[1] { &unbindB };
    BehaviorContainer container { "Keys" };
    UserAction a { pressATable, 1, releaseATable, 1, bindATable, 1, unbindATable, 1, true, false, &container };
    // The name is the one that appears in the log message when the action is refused.
    UserAction b { pressBTable, 1, releaseBTable, 1, bindBTable, 1, unbindBTable, 1, true, true, &container, "Record" };
    UserAction* actions[2] { &a, &b };
    SingleEventMatcher onPress { 300 };
    SingleEventMatcher onRelease { 301 };
    IntVariable selector { "UserButton1Function", 0 };
    // Starts as true, so finding it false after SetUp shows that the button wrote the inactive
    // state of A into it.
    EngineTest::BoolVariable state { "UserButton1State", true };
    UserButton button { &onPress, &onRelease, &selector, &state, &container, true };
    UserButton* buttons[1] { &button };
    BehaviorContainer* containers[1] { &container };
};

} // namespace

TEST_F(UserButtons, SwitchingTheSelectorRebindsAndMirrorsTheState)
{
    EXPECT_EQ(log, (std::vector<std::string> { "bind A" }));
    EXPECT_FALSE(state.value());
    log.clear();
    selector.setValue(1);
    // The old action is unbound before the new one is bound, within the setValue call and without
    // an event cycle.
    EXPECT_EQ(log, (std::vector<std::string> { "unbind A", "bind B" }));
    EXPECT_TRUE(state.value());
    // The state follows the bound action itself, not just a change of the selector.
    b.setActive(false);
    EXPECT_FALSE(state.value());
    // The container has two actions, so index 5 leaves the button with none instead of keeping the
    // former one.
    selector.setValue(5); // no such action
    EXPECT_EQ(button.boundAction(), nullptr);
}

TEST_F(UserButtons, KeysPressAndReleaseTheBoundActionWhileTheContainerIsEnabled)
{
    // Posted events reach the button through the containers known to the gui; the direct calls in
    // the other tests do not need this.
    gui.setBehaviorContainers(containers, 1);
    selector.setValue(1);
    log.clear();
    gui.postEvent(300);
    gui.postEvent(301);
    gui.processEvents();
    EXPECT_EQ(log, (std::vector<std::string> { "press B", "release B" }));

    log.clear();
    // Disabling unbinds at once and hides the actions from lookup, so a later key press finds
    // nothing to run.
    container.setEnabled(false);
    EXPECT_EQ(log, (std::vector<std::string> { "unbind B" }));
    EXPECT_EQ(container.userAction(0), nullptr);
    gui.postEvent(300);
    gui.processEvents();
    EXPECT_EQ(log, (std::vector<std::string> { "unbind B" }));
    // The selector still holds 1, so enabling the container binds B again without any new
    // selection.
    container.setEnabled(true);
    EXPECT_EQ(button.boundAction(), &b);
}

TEST_F(UserButtons, ADisabledUserActionRunsNothingAndLogsItsFirstPressOnly)
{
    selector.setValue(1);
    log.clear();
    b.setEnabled(false);
    EXPECT_FALSE(b.isReactive());
    const size_t mark = LogFile::mark();
    // Calls the button directly, without queue or container. Both presses and the release are
    // refused, but one message is expected for all three.
    button.handleEvent(300);
    button.handleEvent(301);
    button.handleEvent(300);
    EXPECT_TRUE(log.empty());
    const std::string refusal = "User button function Record is not available.";
    std::string logged = LogFile::since(mark);
    // The first and the last match coincide when the text occurs once, but also when it is
    // missing, so the next check is needed to rule that out.
    EXPECT_EQ(logged.find(refusal), logged.rfind(refusal)) << logged;
    EXPECT_NE(logged.find(refusal), std::string::npos) << logged;
    // Still unavailable: silent. Available for a while, then gone again: logged anew.
    b.setEnabled(false);
    button.handleEvent(300);
    b.setEnabled(true);
    b.setEnabled(false);
    button.handleEvent(300);
    logged = LogFile::since(mark);
    // Different positions prove at least two messages since the mark. Disabling an already
    // disabled action does not allow a new message; enabling it in between does.
    EXPECT_NE(logged.find(refusal), logged.rfind(refusal)) << logged;
}

namespace {

struct Switch : Condition {
    bool evaluate() override { return on; }
    bool on { false };
};

} // namespace

TEST_F(Reactions, AnEventTriggerPostsOnTheRisingEdgeOrOnEveryUpdateWithRepeat)
{
    Switch condition;
    // The first trigger posts when its condition turns from false to true, the second on each
    // update that finds it true. The initial true counts as a rise, so true, true, false, true
    // gives 1, 0, 0, 1 and 1, 1, 0, 1.
    EventTrigger once(&condition, 400, false), always(&condition, 401, true);
    const std::vector<bool> values { true, true, false, true };
    std::vector<uint32_t> onceCounts, alwaysCounts;
    for (bool v : values) {
        condition.on = v;
        const uint32_t before = gui.queuedEventCount();
        once.update();
        onceCounts.push_back(gui.queuedEventCount() - before);
        // Counted again after the first trigger, so that its event is not credited to the second.
        // The queue is not processed in this loop, so each difference is the number of events just
        // posted.
        const uint32_t middle = gui.queuedEventCount();
        always.update();
        alwaysCounts.push_back(gui.queuedEventCount() - middle);
    }
    EXPECT_EQ(onceCounts, (std::vector<uint32_t> { 1, 0, 0, 1 }));
    EXPECT_EQ(alwaysCounts, (std::vector<uint32_t> { 1, 1, 0, 1 }));
    EXPECT_TRUE(condElse.evaluate());
}

TEST_F(Reactions, PendingObserversAreNotifiedOnceAtTheNextEntry)
{
    struct Counter : Observer {
        void update() override { ++count; }
        int count { 0 };
    } first, second;
    page.addPendingObserver(&first);
    page.addPendingObserver(&second);
    // Adding the same observer again creates no second entry, so the count stays at 2 and it is
    // notified once.
    page.addPendingObserver(&first);
    EXPECT_EQ(page.pendingObserverCount(), 2u);
    gui.setActivePage(&page);
    EXPECT_EQ(first.count, 1);
    EXPECT_EQ(second.count, 1);
    // Leaving and entering again shows that the first entry used up the list.
    gui.setActivePage(nullptr);
    gui.setActivePage(&page);
    EXPECT_EQ(first.count, 1);
}

TEST_F(Reactions, AccumulatorsCountTimeUpToTheirLimit)
{
    struct Stopwatch : Accumulator {
        using Accumulator::Accumulator;
        void trigger() override { ++triggers; }
        int triggers { 0 };
    } watch(250, &onUser);
    Accumulator* table[] = { &watch };
    page.setAccumulators(table, nullptr, 1);
    gui.setActivePage(&page);
    gui.postEvent(userEvent);
    // The start event is handled in the first cycle, which already counts its 100 ms. The third
    // cycle reaches 300, passes the limit of 250 and triggers once. The value is not cut back to
    // the limit, and the last two cycles add nothing.
    for (int i = 0; i < 5; ++i) {
        FakeClock::now += 100;
        run();
    }
    EXPECT_EQ(watch.triggers, 1);
    EXPECT_EQ(watch.elapsed(), 300);
}

TEST_F(Reactions, TheDetailTraceTellsWhyAMatchingReactionDidNotFire)
{
    uint32_t record[Trace::recordWords] = { 0, Trace::ReactionDetails.bit, 0, 0 };
    Trace::instance().setCategories(record);
    ReactionSet set(log, onUser, { "hidden", "plain" });
    set.reactions[0].owner = &a;
    set.reactions[0].name = "_3Vm8M80MEeyHhpq4kRO3dw";
    // A null entry ties the second reaction to no widget.
    Widget* areas[] = { &a, nullptr };
    page.setReactions(set.table.data(), areas, 2);
    gui.setActivePage(&page);
    // The owner is hidden after the page became active, so the first reaction still matches and is
    // valid but is no longer reactive.
    a.setVisible(false);
    // Marked after the setup, so the text read back starts with the event under test.
    const size_t mark = LogFile::mark();
    gui.postEvent(userEvent);
    run();
    const std::string trace = LogFile::since(mark);
    EXPECT_NE(trace.find("UnknownUserEvent on page Reactions"), std::string::npos) << trace;
    EXPECT_NE(trace.find("  ✓                       Reaction matches and is  valid and  reactive"), std::string::npos)
        << trace;
    // The line names the widget and ends with its state flags, where !v reflects that it was just
    // hidden.
    EXPECT_NE(trace.find("  ✗                              a matches and is  valid and !reactive, parent "
                         "                             a: !v !d !fa !f"),
              std::string::npos)
        << trace;
    EXPECT_EQ(log, (std::vector<std::string> { "plain" }));
}
