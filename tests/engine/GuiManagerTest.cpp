// The GUI manager: dispatch order across modal page, menu, active page, overlays and
// behaviours; page entry and history; tap and swipe recognition; the refresh cycle and its
// limit of events; rendering and compositing.

#include "Runaway.h"
#include "Support.h"

#include "widget-engine/Actions.h"
#include "widget-engine/BehaviorContainer.h"
#include "widget-engine/EventMatcher.h"
#include "widget-engine/Events.h"
#include "widget-engine/Glue.h"

#include <array>
#include <functional>

using namespace Engine;
using namespace EngineTest;

namespace {

// A reaction holder that writes its name into the shared log when event 200 reaches it.
struct Holder {
    Holder(std::vector<std::string>& log, const char* name)
        : action(log, name)
    {
    }
    // A template, because pages and behaviour containers both take reactions this way. The table
    // leads back to members of this holder, so the holder must live as long as events can reach
    // the reactable.
    template <typename T>
    void attach(T& reactable)
    {
        reactable.setReactions(table, nullptr, 1);
    }
    // The members below point at each other: table to reaction, reaction to actions and matcher,
    // actions to action. A copy would still point into the original holder, so holders are built
    // in place and not copied.
    SingleEventMatcher matcher { int(userEvent) };
    RecordingAction action;
    Action* actions[1] { &action };
    Reaction reaction { actions, 1, &matcher, true, nullptr, nullptr };
    Reaction* table[1] { &reaction };
};

// A menu whose answers are plain fields that a test sets before it hands the menu to the manager.
// The log pointer must be set before an event or a page entry reaches the menu, since both write
// through it without a check.
struct FakeMenu : MenuRouter {
    Page* hostPage() const override { return host; }
    // Logs that it was asked, whatever it then answers. A true result marks the event as taken and
    // keeps it from the active page.
    bool handleEvent(uint32_t, ReactionQueue&) override
    {
        log->push_back("menu");
        return takes;
    }
    Widget* findTouchTarget(const TouchPoint&) override { return target; }
    bool hasDirtyPages() const override { return dirty; }
    // A fixed area with four different numbers, so that a test can recognise it, and a swapped
    // coordinate would show, when it turns up as the dirty area of the host page.
    Rect dirtyArea() const override { return Rect { 10, 20, 30, 40 }; }
    void restoreLevel() override { log->push_back("menu restores"); }

    Page* host { nullptr };
    std::vector<std::string>* log { nullptr };
    bool takes { false };
    bool dirty { false };
    Widget* target { nullptr };
};

// An active page, three overlay pages and two behaviour containers, each logging event 200.
class Dispatch : public GuiFixture {
protected:
    // The menu is prepared but not registered here, so the tests without a menu see none until
    // they call setMenu. The base fixture is set up first because gui is used below.
    void SetUp() override
    {
        GuiFixture::SetUp();
        activeHolder.attach(active);
        for (size_t i = 0; i < 3; ++i)
            overlayHolders[i].attach(*overlays[i]);
        firstHolder.attach(first);
        secondHolder.attach(second);
        gui.setActivePage(&active);
        gui.setOverlayPages(overlays.data(), 3);
        gui.setBehaviorContainers(containers, 2);
        menu.log = &log;
        menu.host = &active;
    }
    // Clears the log first, so entries left by setup or page entry do not count, then sends one
    // event through one cycle. The result is a copy and stays valid when the log is cleared again.
    std::vector<std::string> dispatched()
    {
        log.clear();
        gui.postEvent(userEvent);
        gui.processEvents();
        return log;
    }

    // Declared ahead of the holders, whose constructors are handed a reference to it, and
    // therefore also destroyed after them.
    std::vector<std::string> log;
    Page active { pageDescriptor("Active") };
    Page overlay1 { pageDescriptor("Overlay1", false, false, true) };
    Page overlay2 { pageDescriptor("Overlay2", false, false, true) };
    Page overlay3 { pageDescriptor("Overlay3", false, false, true) };
    std::array<Page*, 3> overlays { &overlay1, &overlay2, &overlay3 };
    BehaviorContainer first { "First" };
    BehaviorContainer second { "Second" };
    BehaviorContainer* containers[2] { &first, &second };
    Holder activeHolder { log, "active" };
    Holder overlayHolders[3] { { log, "overlay1" }, { log, "overlay2" }, { log, "overlay3" } };
    Holder firstHolder { log, "first" };
    Holder secondHolder { log, "second" };
    FakeMenu menu;
};

} // namespace

TEST_F(Dispatch, ActivePageThenVisibleOverlaysThenEnabledBehaviours)
{
    EXPECT_EQ(dispatched(), (std::vector<std::string> { "active", "overlay1", "overlay2", "overlay3", "first", "second" }));
    // Hiding a page and disabling a container take them out of the order without moving the rest.
    // Nothing is handed to the manager again, so the state must be read when the event is
    // dispatched.
    overlay2.setVisible(false);
    second.setEnabled(false);
    EXPECT_EQ(dispatched(), (std::vector<std::string> { "active", "overlay1", "overlay3", "first" }));
}

TEST_F(Dispatch, AVisibleModalOverlayAloneReceivesEventsBesidesTheBehaviours)
{
    overlay1.setModal(true);
    overlay2.setModal(true);
    // With two modal overlays the later one in the list wins. The third overlay lies above both
    // but is not modal, so it gets nothing while one of them is shown.
    EXPECT_EQ(gui.modalPage(), &overlay2);
    EXPECT_EQ(dispatched(), (std::vector<std::string> { "overlay2", "first", "second" }));
    overlay2.setVisible(false);
    EXPECT_EQ(dispatched(), (std::vector<std::string> { "overlay1", "first", "second" }));
    // A hidden page blocks nothing even though its modal flag stays set, so the active page and
    // the third overlay hear events again.
    overlay1.setVisible(false);
    EXPECT_EQ(dispatched(), (std::vector<std::string> { "active", "overlay3", "first", "second" }));
}

TEST_F(Dispatch, TheMenuOfTheActivePageIsAskedFirstAndMayTakeTheEvent)
{
    gui.setMenu(&menu);
    EXPECT_EQ(dispatched(), (std::vector<std::string> { "menu", "active", "overlay1", "overlay2", "overlay3", "first",
                                                        "second" }));
    menu.takes = true;
    // Taking the event skips just the active page. The overlays and the behaviours behind it still
    // receive it.
    EXPECT_EQ(dispatched(), (std::vector<std::string> { "menu", "overlay1", "overlay2", "overlay3", "first", "second" }));
    Page elsewhere(pageDescriptor("Elsewhere"));
    // The menu stays registered but belongs to a page that is not active, so it is not asked,
    // although it would take the event.
    menu.host = &elsewhere;
    EXPECT_EQ(dispatched(), (std::vector<std::string> { "active", "overlay1", "overlay2", "overlay3", "first", "second" }));
    // After this the host is set back to the active page, so the missing registration is what
    // keeps the menu out of the dispatch.
    gui.unregisterMenu(&menu);
    menu.host = &active;
    EXPECT_EQ(dispatched().front(), "active");
}

TEST_F(Dispatch, AModalOverlayTakesEveryTouch)
{
    // Both widgets contain the point 50,50. Which of them is found therefore depends on the page
    // that is asked and not on their bounds.
    TestWidget underneath("underneath", 0, 0, 800, 480), button("button", 0, 0, 100, 100);
    underneath.takesTouch = true;
    Widget* activeKids[] = { &underneath };
    active.setChildren(activeKids, 1);
    const TouchPoint point { 50, 50, TouchPoint::Touch, 0 };
    EXPECT_EQ(gui.findTouchTarget(point), &underneath);

    overlay3.setModal(true);
    // The modal page has no widget yet, and the search ends there with null instead of falling
    // through to the widget on the active page.
    EXPECT_EQ(gui.findTouchTarget(point), nullptr);
    button.takesTouch = true;
    Widget* modalKids[] = { &button };
    overlay3.setChildren(modalKids, 1);
    EXPECT_EQ(gui.findTouchTarget(point), &button);
    overlay3.setModal(false);

    // This widget covers a single pixel at the origin and does not contain the point. It is found
    // all the same, because the menu's answer is taken as it is, ahead of the page's own widgets.
    TestWidget fromMenu("menu item", 0, 0, 1, 1);
    menu.target = &fromMenu;
    gui.setMenu(&menu);
    EXPECT_EQ(gui.findTouchTarget(point), &fromMenu);
}

TEST_F(Dispatch, OverlaysAndEnabledBehavioursAreEnteredWhenHandedOver)
{
    SingleEventMatcher onEntry(Event_PageEntered);
    RecordingAction overlayEntry(log, "overlay entered"), containerEntry(log, "container entered");
    Action* overlayActions[] = { &overlayEntry };
    Action* containerActions[] = { &containerEntry };
    Reaction overlayReaction { overlayActions, 1, &onEntry, true, nullptr, nullptr };
    Reaction containerReaction { containerActions, 1, &onEntry, true, nullptr, nullptr };
    Reaction* overlayTable[] = { &overlayReaction };
    Reaction* containerTable[] = { &containerReaction };
    Page overlay(pageDescriptor("Overlay"));
    overlay.setReactions(overlayTable, nullptr, 1);
    BehaviorContainer enabled("Enabled"), disabled("Disabled");
    enabled.setReactions(containerTable, nullptr, 1);
    disabled.setReactions(containerTable, nullptr, 1);
    // Disabled before it is handed over. It shares the reaction table with the enabled container,
    // so a second "container entered" in the log would give away a wrong entry.
    disabled.setEnabled(false);

    Page* pages[] = { &overlay };
    BehaviorContainer* behaviours[] = { &enabled, &disabled };
    // No cycle is run after this, so the expected entries show that the entry reactions run inside
    // the two calls that hand the pages and containers over.
    log.clear();
    gui.setOverlayPages(pages, 1);
    gui.setBehaviorContainers(behaviours, 2);
    EXPECT_TRUE(overlay.isEntered());
    EXPECT_EQ(log, (std::vector<std::string> { "overlay entered", "container entered" }));
}

namespace {

// Collects the entered pages in order, so a test can tell one notice from two as well as see which
// page was named.
struct Listener : PageListener {
    void pageEntered(Page* page) override { pages.push_back(page); }
    std::vector<Page*> pages;
};

} // namespace

TEST_F(Dispatch, ChangingPagesRunsExitThenEntryAndNamesTheNewPage)
{
    SingleEventMatcher onEntry(Event_PageEntered), onExit(Event_PageExited);
    RecordingAction left(log, "left active"), entered(log, "entered next");
    Action* exitActions[] = { &left };
    Action* entryActions[] = { &entered };
    Reaction exitReaction { exitActions, 1, &onExit, true, nullptr, nullptr };
    Reaction entryReaction { entryActions, 1, &onEntry, true, nullptr, nullptr };
    Reaction* exitTable[] = { &exitReaction };
    Reaction* entryTable[] = { &entryReaction };
    // Replaces the table that SetUp attached, so from here on the active page reacts to its exit
    // and no longer to the user event.
    active.setReactions(exitTable, nullptr, 1);
    Page next(pageDescriptor("Next"));
    next.setReactions(entryTable, nullptr, 1);
    TestWidget editor("editor", 0, 0, 10, 10);
    editor.focusable = true;
    Widget* kids[] = { &editor };
    active.setChildren(kids, 1);
    // Gives the page a focused widget, to show below that leaving the page takes the focus away.
    active.setFocus(&editor);

    Listener listener;
    gui.setPageListener(&listener);
    EngineTest::StringVariable pageName("PageName");
    gui.setPageNameVariable(&pageName);
    gui.setMenu(&menu);
    // The menu belongs to the page about to come, which is what gets it asked to restore its level
    // once that page has been entered.
    menu.host = &next;
    log.clear();
    gui.setActivePage(&next);
    EXPECT_EQ(log, (std::vector<std::string> { "left active", "entered next", "menu restores" }));
    EXPECT_FALSE(active.isEntered());
    EXPECT_FALSE(editor.focused);
    EXPECT_TRUE(next.isEntered());
    EXPECT_EQ(listener.pages, (std::vector<Page*> { &next }));
    EXPECT_EQ(pageName.text, "Next");
    // Null is a valid argument: it leaves no page active, and the name variable is emptied instead
    // of keeping the old name.
    gui.setActivePage(nullptr);
    EXPECT_EQ(pageName.text, "");
}

TEST_F(GuiFixture, HistoryKeepsAtMostItsLimitPlusOneAndTrimsAQuarter)
{
    std::vector<std::unique_ptr<Page>> pages;
    std::vector<std::string> names;
    // The names are complete before the first page is made. The descriptors are built from
    // c_str(), and a growing vector could move its strings and leave those pointers dangling.
    for (int i = 0; i < 35; ++i)
        names.push_back("P" + std::to_string(i));
    for (int i = 0; i < 35; ++i)
        pages.push_back(std::make_unique<Page>(pageDescriptor(names[size_t(i)].c_str())));
    gui.setActivePage(pages[0].get());
    const size_t mark = LogFile::mark();
    // Leaving a page pushes it, so these 33 steps push P0 to P32, while P33 is active and not yet
    // in the history.
    for (int i = 1; i <= 33; ++i)
        gui.navigateTo(pages[size_t(i)].get());
    EXPECT_EQ(gui.history().size(), 33u);
    EXPECT_EQ(LogFile::since(mark).find("Page history buffer is full"), std::string::npos);
    gui.navigateTo(pages[34].get());
    // Leaving P33 finds 33 entries: the oldest eight, P0 to P7, go and P33 is added, so 33 - 8 + 1
    // = 26 remain, from P8 to P33.
    EXPECT_EQ(gui.history().size(), 26u);
    EXPECT_NE(LogFile::since(mark).find("Page history buffer is full, removing oldest entries."), std::string::npos);
    EXPECT_EQ(gui.history().front(), pages[8].get());
    EXPECT_EQ(gui.history().back(), pages[33].get());

    EXPECT_TRUE(gui.goBack());
    EXPECT_EQ(gui.activePage(), pages[33].get());
    EXPECT_EQ(gui.history().size(), 25u); // going back pushes nothing
}

TEST_F(GuiFixture, PagesOutsideTheHistoryAreNeverPushed)
{
    // The false given for "Passing" keeps that page out of the history. The other two use the
    // default and are pushed when they are left.
    Page kept(pageDescriptor("Kept")), passing(pageDescriptor("Passing", false)), last(pageDescriptor("Last"));
    EXPECT_FALSE(gui.goBack());
    gui.setActivePage(&kept);
    gui.navigateTo(&passing);
    gui.navigateTo(&last);
    // Two page changes, but one entry: "Kept" was pushed when it was left, "Passing" was not.
    // Going back from "Last" therefore skips it.
    EXPECT_EQ(gui.history(), (std::vector<Page*> { &kept }));
    EXPECT_TRUE(gui.goBack());
    EXPECT_EQ(gui.activePage(), &kept);
    // The one entry was used up by the step back. With an empty history the call reports false and
    // the page stays active.
    EXPECT_FALSE(gui.goBack());
    EXPECT_EQ(gui.activePage(), &kept);
    gui.navigateTo(&last);
    gui.clearHistory();
    EXPECT_TRUE(gui.history().empty());
}

namespace {

// Records the touch events that reach a behaviour container.
class Gestures : public GuiFixture {
protected:
    void SetUp() override
    {
        GuiFixture::SetUp();
        const char* names[] = { "start", "end", "tap", "moved", "", "", "left", "right", "up", "down" };
        // Makes one matcher and one action per event id. The ids must follow each other without
        // gaps, since the distance from the first is the index into names; the two empty names
        // hold the places of ids these tests expect nothing from.
        for (uint32_t id = Event_TouchStart; id <= Event_SwipeDown; ++id) {
            const size_t i = id - Event_TouchStart;
            matchers.push_back(std::make_unique<SingleEventMatcher>(int(id)));
            actions.push_back(std::make_unique<RecordingAction>(log, names[i]));
        }
        // The tables are filled in separate passes, because the next pass takes addresses of their
        // elements. Adding to a vector after its addresses were taken could move the elements and
        // leave the reactions pointing nowhere.
        for (size_t i = 0; i < actions.size(); ++i)
            actionTables.push_back(actions[i].get());
        for (size_t i = 0; i < actions.size(); ++i)
            reactions.push_back(Reaction { &actionTables[i], 1, matchers[i].get(), true, nullptr, nullptr });
        for (Reaction& r : reactions)
            table.push_back(&r);
        container.setReactions(table.data(), nullptr, int16_t(table.size()));
        gui.setBehaviorContainers(containers, 1);
    }
    // Plays one finger from 400,240 to the shifted point and returns what the behaviour logged.
    // The three touches are handed in first and then handled in a single cycle.
    std::vector<std::string> gesture(int dx, int dy, uint32_t ms)
    {
        log.clear();
        gui.handleTouch(TouchPoint { 400, 240, TouchPoint::Touch, 0 });
        // The time passes while the finger is down, before the move, so touch and release lie
        // exactly ms apart. The fake clock moves by this step alone.
        FakeClock::now += ms;
        gui.handleTouch(TouchPoint { 400 + dx, 240 + dy, TouchPoint::Move, 0 });
        gui.handleTouch(TouchPoint { 400 + dx, 240 + dy, TouchPoint::Release, 0 });
        gui.processEvents();
        return log;
    }

    std::vector<std::string> log;
    // Held by pointer so that matchers and actions keep their addresses while the vectors grow;
    // the reactions refer to them directly.
    std::vector<std::unique_ptr<SingleEventMatcher>> matchers;
    std::vector<std::unique_ptr<RecordingAction>> actions;
    std::vector<Action*> actionTables;
    std::vector<Reaction> reactions;
    std::vector<Reaction*> table;
    BehaviorContainer container { "Gestures" };
    BehaviorContainer* containers[1] { &container };
};

} // namespace

TEST_F(Gestures, TapsAndSwipesByDistanceDirectionAndTime)
{
    struct Case {
        int dx, dy;
        uint32_t ms;
        const char* last;
    };
    // The squared distance decides between tap and swipe: 7,7 gives 98 and stays under 100, while
    // 10,0 reaches it. For a swipe the longer axis gives the direction, so 30,-29 is "right", and
    // y grows downwards, so -30 is "up". The time limit is exclusive: 499 ms still swipes, 500
    // does not.
    const Case cases[] = {
        { 9, 0, 100, "tap" },       // 81: within 10 pixels
        { 7, 7, 100, "tap" },       // 98
        { 10, 0, 100, "right" },    // 100: a swipe
        { -10, 0, 100, "left" },    //
        { 0, -30, 100, "up" },      //
        { 0, 30, 100, "down" },     //
        { 20, 20, 100, "down" },    // equal axes count as vertical
        { -20, -20, 100, "up" },    //
        { 30, -29, 100, "right" },  //
        { 100, 0, 499, "right" },   // just in time
        { 100, 0, 500, "end" },     // too slow: no swipe
        { 100, 0, 5000, "end" },    //
    };
    for (const Case& c : cases) {
        const std::vector<std::string> events = gesture(c.dx, c.dy, c.ms);
        // Stops the test when fewer than two events came, because the second one is read below.
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(events.front(), "start") << c.dx << "," << c.dy;
        EXPECT_EQ(events[1], "end") << c.dx << "," << c.dy;
        EXPECT_EQ(events.back(), c.last) << c.dx << "," << c.dy << " after " << c.ms << " ms";
        // At most one tap or swipe may follow start and end. A gesture that is too slow has just
        // those two, which makes "end" its last event.
        EXPECT_LE(events.size(), 3u);
    }
}

TEST_F(Gestures, TheTouchStateFollowsFingerZeroOnly)
{
    gui.handleTouch(TouchPoint { 100, 100, TouchPoint::Touch, 0 });
    gui.handleTouch(TouchPoint { 110, 95, TouchPoint::Move, 0 });
    // A move of the second finger, far away on purpose: had it been counted, the path and the last
    // position checked below would be off by hundreds.
    gui.handleTouch(TouchPoint { 500, 500, TouchPoint::Move, 1 });
    gui.handleTouch(TouchPoint { 105, 100, TouchPoint::Move, 0 });
    // A reference, so the checks after the later releases read the current state and not a copy
    // from this moment.
    const GuiManager::TouchState& touch = gui.touchState();
    EXPECT_EQ(touch.startX, 100);
    EXPECT_EQ(touch.lastX, 105);
    // The delta covers the last move alone, 105 - 110 = -5, while the path adds up the lengths of
    // the moves: 10 + 5 = 15 across and 5 + 5 = 10 down.
    EXPECT_EQ(touch.deltaX, -5);
    EXPECT_EQ(touch.pathX, 15);
    EXPECT_EQ(touch.pathY, 10);
    EXPECT_TRUE(touch.pressed);
    gui.handleTouch(TouchPoint { 500, 500, TouchPoint::Release, 1 });
    EXPECT_TRUE(touch.pressed);
    gui.handleTouch(TouchPoint { 105, 100, TouchPoint::Release, 0 });
    EXPECT_FALSE(touch.pressed);
}

TEST_F(Gestures, AWidgetThatKeepsTheTouchConsumesTheGesture)
{
    Page page(pageDescriptor("Slider"));
    TestWidget slider("slider", 0, 0, 800, 480);
    slider.takesTouch = true;
    slider.keepTouches = 2; // the move and the release
    Widget* kids[] = { &slider };
    page.setChildren(kids, 1);
    gui.setActivePage(&page);
    // The slider keeps the move and the release, so neither the end of the touch nor a swipe is
    // reported, although 200 pixels in 100 ms would otherwise be one.
    EXPECT_EQ(gesture(200, 0, 100), (std::vector<std::string> { "start" }));
    // The widget itself saw the touch, the move and the release, and the manager must then let go
    // of it, or the next gesture would still be sent to this widget.
    EXPECT_EQ(slider.touches.size(), 3u);
    EXPECT_EQ(gui.touchTarget(), nullptr);

    // Giving the touch back before the release lets the release count as a tap.
    slider.touches.clear();
    slider.keepTouches = 0;
    EXPECT_EQ(gesture(0, 0, 100), (std::vector<std::string> { "start", "end", "tap" }));
}

// A list that changes may post many events at once; a touch or a key that comes behind them
// waits its turn and is handled, and the full ring is logged.
TEST_F(Gestures, InputBehindAFullQueueIsHandledAfterTheEventsBeforeIt)
{
    log.clear();
    const size_t mark = LogFile::mark();
    std::vector<std::string> expected;
    // Enough events to fill the queue. They use an id that the fixture logs, so a lost or
    // reordered one shows in the comparison.
    for (int i = 0; i < 300; ++i) {
        gui.postEvent(Event_SwipeUp);
        expected.push_back("up");
    }
    gui.handleTouch(TouchPoint { 400, 240, TouchPoint::Touch, 0 });
    gui.handleTouch(TouchPoint { 400, 240, TouchPoint::Release, 0 });
    // Posted after the release. It must come out behind "tap", so the gesture found at the release
    // keeps its place among the waiting events.
    gui.postEvent(Event_SwipeDown);
    gui.processEvents();
    expected.insert(expected.end(), { "start", "end", "tap", "down" });
    EXPECT_EQ(log, expected);
    EXPECT_NE(LogFile::since(mark).find("The event queue was full"), std::string::npos);
}

// A touch that began on another page (the page changed under the finger, or was left and entered
// again) ends with no release, tap or swipe: the new page never saw it begin.
TEST_F(Gestures, AFingerLiftedOnAnotherPageThanItTouchedEndsNothing)
{
    Page first(pageDescriptor("First"));
    Page second(pageDescriptor("Second"));
    struct Case {
        const char* name;
        Page* during;   // the page made active while the finger is down; null: none
        bool again;     // the page left and entered again
        bool quick;     // touch and release come before a refresh cycle runs, the change between
        int dx;
        std::vector<std::string> events;
    };
    // In the row where the page is entered again, the same page is active at touch and at release.
    // Comparing the pages would not be enough there: the entry in between is what ends the touch.
    const Case cases[] = {
        { "same page, a tap", nullptr, false, false, 0, { "start", "end", "tap" } },
        { "same page, a swipe", nullptr, false, false, 100, { "start", "end", "right" } },
        { "another page, a tap", &second, false, false, 0, { "start" } },
        { "another page, a swipe", &second, false, false, 100, { "start" } },
        { "the page entered again", &first, true, false, 0, { "start" } },
        { "another page, a quick tap", &second, false, true, 0, { "start" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row starts on the first page, whichever page the row before left active, and the
        // log is cleared after that change.
        gui.setActivePage(&first);
        log.clear();
        gui.handleTouch(TouchPoint { 400, 240, TouchPoint::Touch, 0 });
        // Without this cycle the start event is still waiting when the page changes. It is
        // expected in the log all the same, since the behaviour belongs to no page.
        if (!c.quick)
            gui.processEvents();
        if (c.again)
            gui.setActivePage(&second);
        if (c.during)
            gui.setActivePage(c.during);
        // Well under the 500 ms limit for a swipe, so a missing swipe in the log comes from the
        // page change and not from the time.
        FakeClock::now += 100;
        gui.handleTouch(TouchPoint { 400 + c.dx, 240, TouchPoint::Move, 0 });
        gui.handleTouch(TouchPoint { 400 + c.dx, 240, TouchPoint::Release, 0 });
        gui.processEvents();
        EXPECT_EQ(log, c.events);
    }
    // The next touch on the new page is its own.
    EXPECT_EQ(gesture(0, 0, 100), (std::vector<std::string> { "start", "end", "tap" }));
    // The two pages are locals of this test while gui belongs to the fixture, so the manager must
    // let go of them before they are destroyed.
    gui.setActivePage(nullptr);
}

TEST(GuiManagerBlocked, NothingIsPostedBeforeTheModelStarts)
{
    // Built directly and without the fixture, because the test needs the manager in the state
    // before its model was started.
    GuiManager gui(32, 3, 8);
    EXPECT_TRUE(gui.isBlocked());
    EXPECT_FALSE(gui.postEvent(userEvent));
    // Touches are dropped too while the manager is blocked: they leave nothing in the queue that
    // could come out once the model runs.
    gui.handleTouch(TouchPoint { 1, 1, TouchPoint::Touch, 0 });
    gui.handleTouch(TouchPoint { 1, 1, TouchPoint::Release, 0 });
    EXPECT_EQ(gui.queuedEventCount(), 0u);

    int started = 0;
    // The start hook returns its own count. The 1 that initModel gives back therefore shows both
    // that the hook's result is passed on and that it ran once.
    gui.setModelHooks([&] { return ++started; }, {});
    EXPECT_EQ(gui.initModel(), 1);
    EXPECT_FALSE(gui.isBlocked());
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(gui.postEvent(userEvent)); // the ring of three grows
    EXPECT_EQ(gui.queuedEventCount(), 5u);
}

TEST_F(GuiFixture, AThousandEventsInOneCycleArePlainWork)
{
    RunawayPage loop;
    gui.setActivePage(&loop.page);
    // Exactly the limit: the thousandth event of a cycle is still handled, and one more would end
    // the program, as the next test shows.
    loop.repost.wanted = 1000;
    loop.cycle();
    EXPECT_EQ(loop.repost.handled, 1000u);
    EXPECT_EQ(gui.queuedEventCount(), 0u);
    // The count starts again with every cycle.
    loop.repost.handled = 0;
    // Together the two cycles handle 2000 events, which passes only if the count does not carry
    // over.
    loop.cycle();
    EXPECT_EQ(loop.repost.handled, 1000u);
}

TEST(RunawayCycle, AProgramSurvivesAThousandEventsAndEndsAtTheThousandAndFirst)
{
    // The overrun ends the process, so it runs in a probe program whose exit code is checked. A
    // run at the limit ends with 0, a run one above it with 1.
    EXPECT_EQ(runProbe({ "runaway", "1000" }), 0);
    // Taken between the two runs, so that just the output of the second one is searched.
    const size_t mark = LogFile::mark();
    EXPECT_EQ(runProbe({ "runaway", "1001", "more" }), 1);
    const std::string log = LogFile::since(mark);
    const char* lines[] = {
        "Error       ",
        "More than 1000 events in one refresh cycle, something is wrong. Check the GUI design.",
        "Active page is Loop",
        "There are currently 2 events in the queue:",
        "Event 301",
        "Event 302",
        "This is FATAL, EXITING",
    };
    // Each search begins where the line before was found, so the lines must appear in this order;
    // other text may stand between them.
    size_t at = 0;
    for (const char* line : lines) {
        const size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << log;
        at = found;
    }
}

TEST_F(GuiFixture, TheCycleReportsWhatMustBeRepainted)
{
    // With no page active there is nothing to repaint, and the cycle says so.
    EXPECT_FALSE(gui.processEvents());
    Page page(pageDescriptor("Page")), overlay(pageDescriptor("Overlay", false, false, true));
    gui.setActivePage(&page);
    EXPECT_TRUE(gui.processEvents()); // entered pages repaint in full
    // Drawing uses up the repaint that the entry asked for. Without it the next cycle would report
    // true again and the check below would prove nothing.
    gui.render(false);
    EXPECT_FALSE(gui.processEvents());

    Page* overlays[] = { &overlay };
    gui.setOverlayPages(overlays, 1);
    EXPECT_TRUE(gui.processEvents());
    gui.render(false);
    EXPECT_FALSE(gui.processEvents());

    Page next(pageDescriptor("Next"));
    gui.setTransitionPage(&next);
    // A transition page alone is reason enough to repaint. It is taken back afterwards because the
    // page is a local of this test.
    EXPECT_TRUE(gui.processEvents());
    gui.setTransitionPage(nullptr);
}

TEST_F(GuiFixture, TheModelIsSynchronisedFirstAndItsEventsHandledInTheSameCycle)
{
    std::vector<std::string> log;
    RecordingAction reacted(log, "reacted");
    Action* actions[] = { &reacted };
    SingleEventMatcher matcher { int(userEvent) };
    Reaction reaction { actions, 1, &matcher, true, nullptr, nullptr };
    Reaction* table[] = { &reaction };
    Page page(pageDescriptor("Page"));
    page.setReactions(table, nullptr, 1);
    gui.setActivePage(&page);
    // The second hook runs in every cycle. It logs and then posts, so "sync" before "reacted"
    // after one call shows that it comes first and that its event does not wait for the next
    // cycle.
    gui.setModelHooks({}, [&] {
        log.push_back("sync");
        gui.postEvent(userEvent);
    });
    gui.processEvents();
    EXPECT_EQ(log, (std::vector<std::string> { "sync", "reacted" }));
}

TEST_F(GuiFixture, TheMenuHandsItsDirtyPagesToItsHostPage)
{
    Page host(pageDescriptor("Host"));
    gui.setActivePage(&host);
    // The freshly entered page is dirty in full. Drawing it once clears that, so the dirty area
    // checked at the end can come from the menu alone.
    gui.render(false);
    FakeMenu menu;
    std::vector<std::string> log;
    menu.log = &log;
    menu.host = &host;
    menu.dirty = true;
    gui.setMenu(&menu);
    EXPECT_TRUE(gui.processEvents());
    EXPECT_EQ(rectText(host.dirtyRect()), "10,20,30,40");
}

TEST_F(GuiFixture, RenderingDrawsTheActivePageThenTheOverlays)
{
    // Without an active page the painter is not even told to begin a frame.
    gui.render(false);
    EXPECT_TRUE(painter.ops.empty()); // no active page

    Page page(pageDescriptor("Page")), overlay(pageDescriptor("Overlay", false, false, true));
    TestWidget onPage("onPage", 0, 0, 10, 10), onOverlay("onOverlay", 20, 20, 10, 10);
    Widget* pageKids[] = { &onPage };
    Widget* overlayKids[] = { &onOverlay };
    page.setChildren(pageKids, 1);
    overlay.setChildren(overlayKids, 1);
    Page* overlays[] = { &overlay };
    gui.setActivePage(&page);
    gui.setOverlayPages(overlays, 1);
    gui.render(false);
    // One clear of the whole screen comes before the active page, and the overlay follows without
    // a clear of its own, which would wipe out the page beneath it.
    EXPECT_EQ(painter.ops, (std::vector<std::string> { "begin", "clear 0,0,800,480", "fill 0,0,10,10",
                                                       "fill 20,20,10,10", "end" }));

    // With clipping, a partly dirty frame only repaints inside the dirty area.
    painter.ops.clear();
    // The widget moves from 20..30 to 30..40. Both its old and its new place must be redrawn,
    // which joins to the area 20,20 with a width of 20 and a height of 10.
    onOverlay.setX(30);
    gui.render(true);
    EXPECT_EQ(painter.ops[1], "clear 20,20,20,10");
}

TEST_F(GuiFixture, ARefusedRotationIsLoggedAndDrawingGoesOn)
{
    Page page(pageDescriptor("Page"));
    gui.setActivePage(&page);
    IntVariable rotation("Rotation", 90);
    gui.setRotationVariable(&rotation);
    gui.render(false);
    // The variable holds degrees and the painter counts quarter turns, so 90 becomes 1.
    EXPECT_EQ(painter.rotation(), 1);
    // Not a multiple of 90, so it has no quarter turn to map to. The painter keeps the 1 from
    // before and the frame is drawn with it.
    rotation.setValue(45);
    const size_t mark = LogFile::mark();
    painter.ops.clear();
    gui.render(false);
    EXPECT_NE(LogFile::since(mark).find("Could not set rotation of 45 degree."), std::string::npos);
    EXPECT_EQ(painter.rotation(), 1);
    EXPECT_EQ(painter.ops.front(), "begin");
}

namespace {

// Places the two pages edge to edge, shifted left by 200: the first page covers -200 to 600 and
// the second begins at 600. It also notes the rotation it was handed, and the order flag comes
// from the test.
struct SideBySide : PrepareCompositing {
    void prepare(Rect& a, Rect& b, bool& bFirst, int rotation) override
    {
        seenRotation = rotation;
        a = Rect { -200, 0, 800, 480 };
        b = Rect { 600, 0, 800, 480 };
        bFirst = first;
    }
    int seenRotation { -1 };
    bool first { false };
};

} // namespace

TEST_F(GuiFixture, ATransitionDrawsBothPagesOffScreenAndCompositesThem)
{
    Page from(pageDescriptor("From")), to(pageDescriptor("To")), overlay(pageDescriptor("Overlay", false, false, true));
    TestWidget marker("marker", 0, 0, 5, 5);
    Widget* kids[] = { &marker };
    overlay.setChildren(kids, 1);
    Page* overlays[] = { &overlay };
    gui.setActivePage(&from);
    gui.setOverlayPages(overlays, 1);
    gui.setTransitionPage(&to);
    SideBySide compositor;
    gui.setCompositor(&compositor);
    painter.setRotation(180);

    gui.render(false);
    // During a transition the painter itself stays untouched. Both pages go to an off-screen
    // painter each, and the second has no widgets, so it holds three operations: begin, clear and
    // end.
    EXPECT_TRUE(painter.ops.empty());
    ASSERT_EQ(painter.offscreens.size(), 2u);
    EXPECT_EQ(painter.offscreens[0]->ops.front(), "begin");
    EXPECT_EQ(painter.offscreens[1]->ops.size(), 3u);

    gui.composite();
    // The 180 degrees set above arrive as 2 quarter turns, and the rotation is still in force on
    // the painter after the blits.
    EXPECT_EQ(compositor.seenRotation, 2);
    EXPECT_EQ(painter.rotation(), 2);
    // The overlay is not part of either page image. It is drawn over both once they are in place,
    // so it stays still while the pages move.
    EXPECT_EQ(painter.ops, (std::vector<std::string> { "blit 800 at -200,0,800,480", "blit 800 at 600,0,800,480",
                                                       "fill 0,0,5,5" }));
    // Swaps the drawing order alone. The target areas stay the same, so the second page's blit at
    // 600 now comes first.
    compositor.first = true;
    painter.ops.clear();
    gui.composite();
    EXPECT_EQ(painter.ops[0], "blit 800 at 600,0,800,480");
}

TEST_F(GuiFixture, TheOutlineOptionFramesEveryWidgetJustOutsideItsBounds)
{
    Page page(pageDescriptor("Page"));
    TestWidget box("box", 10, 10, 5, 4);
    Widget* kids[] = { &box };
    page.setChildren(kids, 1);
    gui.setActivePage(&page);
    gui.setDrawOutlines(true);
    gui.render(false);
    // Takes the four operations before the closing "end", which are the frame because outlines
    // come last. The box spans 10..15 by 10..14, and one pixel outside gives 9,9 with a width of 7
    // and a height of 6; the sides run the full height, so the corners are covered twice.
    const std::vector<std::string> frame(painter.ops.end() - 5, painter.ops.end() - 1);
    EXPECT_EQ(frame, (std::vector<std::string> { "fill 9,9,7,1", "fill 9,14,7,1", "fill 9,9,1,6", "fill 15,9,1,6" }));
    EXPECT_EQ(painter.ops.back(), "end");
}

namespace {

// Two pages: a key logs the page it reaches, event 201 (posted by the program, or a key of the
// user's) and a tap go from the first page to the second. A behaviour logs every key.
class KeysAcrossPages : public GuiFixture {
protected:
    static constexpr uint32_t key = 200, go = 201, open = 202, opened = 203;
    // SameKey: key's event from the physical key of KeyGo.
    // OpenThenGo: a key whose reaction opens the question (by an event it posts), then at once,
    // in the same turn, the key of KeyGo. Open: that key alone. Translated: the physical key of
    // KeyGo as a key a behaviour turns into key's event (a user button's select).
    static constexpr uint32_t translated = 204;
    // Unbanner: the program hides the overlay's banner, shown from the start.
    enum What { ProgramGo, KeyGo, SameKey, TapGo, Press, Release, Joystick, Tap, Ask, Flip, OpenThenGo, Open, Translated,
                Unbanner };
    // One thing that happens at a time counted from the start of the run. The steps of a case must
    // be listed in rising time, since the clock is set from them directly.
    struct Step {
        uint32_t atMs;   // after the start
        What what;
        uint32_t madeAgo = 0;   // an input made this long before it is handled
    };

    // The tests call this again for every case, so it sets back what a case can change: the active
    // page, the question, the banner and the log.
    void SetUp() override
    {
        GuiFixture::SetUp();
        first.setReactions(firstTable, nullptr, 4);
        behaviour.setReactions(behaviourTable, nullptr, 2);
        behaviours[0] = &behaviour;
        gui.setBehaviorContainers(behaviours, 1);
        // The answer reaction on the overlay is tied to this widget, so while it is hidden the
        // overlay does not react to the key.
        question.setVisible(false);
        // A question: whoever raised it, it takes no input within the reaction time.
        question.setFlag(Object::Asks, true);
        questionChildren[0] = &question;
        banner.setVisible(true);
        questionChildren[1] = &banner;
        overlay.setChildren(questionChildren, 2);
        overlay.setReactions(overlayTable, nullptr, 2);
        overlays[0] = &overlay;
        gui.setOverlayPages(overlays, 1);
        second.setReactions(secondTable, nullptr, 2);
        gui.setActivePage(&first);
        gui.processEvents();
        // The first page has been on the screen a while.
        FakeClock::now += 10 * GuiManager::inputSettleMs;
        log.clear();
    }
    void run(const std::vector<Step>& steps)
    {
        const uint32_t start = FakeClock::now;
        for (const Step& s : steps) {
            FakeClock::now = start + s.atMs;
            // The time an input was made, which may lie before the time it is handled. With a step
            // at 30 made 15 ago, the manager is told 15 while the clock stands at 30.
            const uint32_t made = FakeClock::now - s.madeAgo;
            switch (s.what) {
            // Posted as a plain event, without a key or a time, which is what makes the page
            // change the program's and not the user's.
            case ProgramGo: gui.postEvent(go); break;
            // The second argument tells the physical keys apart. KeyGo, SameKey and Translated
            // share 2, so the manager can see the key that brought a page coming again under
            // another event; Open uses 3, the ordinary key 1 and the joystick 0.
            case KeyGo: gui.postInput(go, 2, true, made); break;
            case SameKey: gui.postInput(key, 2, true, made); break;
            case OpenThenGo:
                // Both keys are queued before the cycle below runs, with the opening one made 5 ms
                // earlier. The second is therefore waiting while the first one's reaction brings
                // up the question.
                gui.postInput(open, 3, true, made - 5);
                gui.postInput(go, 2, true, made);
                break;
            case Open: gui.postInput(open, 3, true, made); break;
            case Translated: gui.postInput(translated, 2, true, made); break;
            case TapGo:
            case Tap:
                // Written by the test itself, because no behaviour here logs taps. The entry shows
                // where the tap took place even when no page reacts to it.
                if (s.what == Tap)
                    log.push_back("tap");
                gui.handleTouch(TouchPoint { 5, 5, TouchPoint::Touch, 0 }, made);
                gui.handleTouch(TouchPoint { 5, 5, TouchPoint::Release, 0 }, made);
                break;
            case Press: gui.postInput(key, 1, true, made); break;
            case Release: gui.postInput(key, 1, false, made); break;
            case Joystick: gui.postInput(key, 0, true, made); break;
            // The program shows a question on the overlay page.
            case Ask: question.setVisible(true); break;
            case Unbanner: banner.setVisible(false); break;
            // The frame drawn is flipped to the display.
            case Flip:
                // Drawing alone does not count as shown. What is on the new frame can take input
                // after the second call, which is why cases without this step keep a page unseen.
                gui.render(false);
                gui.frameShown();
                break;
            }
            // Runs after every step, so two steps with the same time are still handled in separate
            // cycles.
            gui.processEvents();
        }
    }

    std::vector<std::string> log;
    Page first { pageDescriptor("First") };
    Page second { pageDescriptor("Second") };
    BehaviorContainer behaviour { "Behaviour" };
    BehaviorContainer* behaviours[1] {};
    SingleEventMatcher onKey { int(key) }, onGo { int(go) }, onTap { Event_TouchTouched };
    RecordingAction firstKey { log, "first" }, secondKey { log, "second" }, behaviourKey { log, "behaviour" };
    // Logs first and then changes the page. The key and tap reactions share this action, so "go"
    // in the log does not tell which of them led to it.
    RecordingAction leave { log, "go", [this] { gui.navigateTo(&second); } };
    Action* firstKeyActions[1] { &firstKey };
    Action* secondKeyActions[1] { &secondKey };
    Action* behaviourActions[1] { &behaviourKey };
    Action* leaveActions[1] { &leave };
    Reaction firstKeyReaction { firstKeyActions, 1, &onKey, true, nullptr, nullptr };
    Reaction goReaction { leaveActions, 1, &onGo, true, nullptr, nullptr };
    Reaction tapReaction { leaveActions, 1, &onTap, true, nullptr, nullptr };
    Reaction secondKeyReaction { secondKeyActions, 1, &onKey, true, nullptr, nullptr };
    Reaction behaviourReaction { behaviourActions, 1, &onKey, true, nullptr, nullptr };
    SingleEventMatcher onOpen { int(open) }, onOpened { int(opened) };
    // Posts an event instead of showing the question directly, so the question appears when that
    // later event is handled. A key already waiting must not slip in between.
    RecordingAction openKey { log, "open", [this] { gui.enqueueEvent(opened); } };
    RecordingAction showQuestion { log, "question", [this] { question.setVisible(true); } };
    Action* openActions[1] { &openKey };
    Action* showActions[1] { &showQuestion };
    Reaction openReaction { openActions, 1, &onOpen, true, nullptr, nullptr };
    Reaction showReaction { showActions, 1, &onOpened, true, nullptr, nullptr };
    // SetUp passes the length of this table as a plain number, and so it does for the other
    // tables. A reaction added here needs that number changed too.
    Reaction* firstTable[4] { &firstKeyReaction, &goReaction, &tapReaction, &openReaction };
    SingleEventMatcher onTranslated { int(translated) };
    RecordingAction translate { log, "translate", [this] { gui.enqueueEvent(key); } };
    Action* translateActions[1] { &translate };
    Reaction translateReaction { translateActions, 1, &onTranslated, true, nullptr, nullptr };
    Reaction* behaviourTable[2] { &behaviourReaction, &translateReaction };
    // The second page logs taps; the overlay's question, once shown, takes the key as its answer.
    RecordingAction secondTap { log, "second tap" }, answer { log, "answer" };
    Action* secondTapActions[1] { &secondTap };
    Action* answerActions[1] { &answer };
    Reaction secondTapReaction { secondTapActions, 1, &onTap, true, nullptr, nullptr };
    Reaction* secondTable[2] { &secondKeyReaction, &secondTapReaction };
    Page overlay { pageDescriptor("Overlay", false, false, true) };
    Page* overlays[1] {};
    TestWidget question { "Question", 0, 0, 20, 20 };
    TestWidget banner { "Banner", 0, 30, 20, 5 };
    Widget* questionChildren[2] {};
    // Bound to the question widget: the same key event is answered while the question is shown and
    // ignored by the overlay while it is hidden.
    Reaction answerReaction { answerActions, 1, &onKey, true, &question, nullptr };
    Reaction* overlayTable[2] { &answerReaction, &showReaction };
};

} // namespace

// A page the program brings in was not seen yet: a key pressed before it came, or within the
// settle time after, was meant for the page before and reaches neither page, nor does its release;
// the behaviours still see it. A page the user's own key or tap brought in takes the next key.
TEST_F(KeysAcrossPages, AKeyActsOnThePageItWasMeantForOrOnNone)
{
    const uint32_t settle = GuiManager::inputSettleMs;
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> log;
    };
    // No frame is shown in these cases, so the settle time counts from the page change. In the
    // release case the press at 100 falls within it and is kept from the page; its release at
    // settle + 200 is late enough, yet is kept back too, so the log has "behaviour" twice and no
    // "second".
    const Case cases[] = {
        { "on the page it was pressed on", { { 0, Press } }, { "first", "behaviour" } },
        { "just after the program's page change", { { 0, ProgramGo }, { 120, Press } }, { "go", "behaviour" } },
        { "in the cycle of the program's page change", { { 0, ProgramGo }, { 0, Press } }, { "go", "behaviour" } },
        { "the joystick just after", { { 0, ProgramGo }, { 60, Joystick } }, { "go", "behaviour" } },
        { "once the page can have been seen", { { 0, ProgramGo }, { settle, Press } }, { "go", "second", "behaviour" } },
        { "the release of a press the page missed", { { 0, ProgramGo }, { 100, Press }, { settle + 200, Release } },
          { "go", "behaviour", "behaviour" } },
        { "a press after that release", { { 0, ProgramGo }, { 100, Press }, { settle + 200, Release }, { settle + 300, Press } },
          { "go", "behaviour", "behaviour", "second", "behaviour" } },
        { "after the user's own key", { { 0, KeyGo }, { 10, Press } }, { "go", "second", "behaviour" } },
        { "after the user's own tap", { { 0, TapGo }, { 10, Press } }, { "go", "second", "behaviour" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from the first page with a clean log and the settle time long over, so
        // no hold from the case before reaches into this one.
        SetUp();
        run(c.steps);
        EXPECT_EQ(log, c.log);
    }
}

// With a display, an input acts only on what the screen showed when it was made: one made
// before the page, or the question, that is on the screen now was first flipped to the display
// reaches the behaviours alone, however soon or late it is handled; a release goes where its
// press went. No one reads in less than the reaction time either: within it after the display
// first showed them, what the program raised and a question take no input, and what a key or a
// tap brought takes not that key, nor a tap at that place, again. A page the user asked for takes
// any other key made once it is shown.
TEST_F(KeysAcrossPages, AnInputActsOnlyOnWhatTheScreenShowedWhenItWasMade)
{
    const uint32_t settle = GuiManager::inputSettleMs;
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> log;
        bool display = true;
    };
    // With a flip at 20, a key handled at 30 counts by when it was made: at 15 it is kept from the
    // page, at 25 it acts. The hold runs from the flip, so 20 + settle - 1 is too early and 20 +
    // settle is enough. In the banner rows the question was shown at 20 and the banner went at
    // 210; a key at 20 + settle + 10 is accepted, so the hold still counts from 20.
    const Case cases[] = {
        { "a key made on the page shown", { { 0, Flip }, { 10, Press } }, { "first", "behaviour" } },
        { "a second key made before the page the first brought was shown",
          { { 0, Flip }, { 10, KeyGo }, { 10, Press } }, { "go", "behaviour" } },
        { "one made before the flip, handled after it",
          { { 0, Flip }, { 10, KeyGo }, { 20, Flip }, { 30, Press, 15 } }, { "go", "behaviour" } },
        { "one made after the flip", { { 0, Flip }, { 10, KeyGo }, { 20, Flip }, { 30, Press, 5 } },
          { "go", "second", "behaviour" } },
        { "the release of a key made on the page shown reaches the screen, also after a page change",
          { { 0, Flip }, { 10, Press }, { 20, KeyGo }, { 30, Release } },
          { "first", "behaviour", "go", "second", "behaviour" } },
        { "the release of a key kept from the screen, after the flip",
          { { 0, Flip }, { 10, KeyGo }, { 10, Press }, { 20, Flip }, { 400, Release } },
          { "go", "behaviour", "behaviour" } },
        { "a key made 300 ms after the program's page change, before its flip",
          { { 0, Flip }, { 10, ProgramGo }, { 310, Press } }, { "go", "behaviour" } },
        { "the joystick before the flip", { { 0, Flip }, { 10, KeyGo }, { 10, Joystick } }, { "go", "behaviour" } },
        { "a question the program shows, not flipped yet", { { 0, Flip }, { 10, Ask }, { 20, Press } }, { "behaviour" } },
        { "the question just after it was shown", { { 0, Flip }, { 10, Ask }, { 20, Flip }, { 30, Press } }, { "behaviour" } },
        { "the question once it can have been read", { { 0, Flip }, { 10, Ask }, { 20, Flip }, { 20 + settle, Press } },
          { "first", "answer", "behaviour" } },
        // What only goes (a banner) leaves nothing new to read: the question's hold goes on, and
        // no new one begins.
        { "the question just after a banner went", { { 0, Flip }, { 10, Ask }, { 20, Flip }, { 100, Unbanner }, { 110, Flip }, { 150, Press } },
          { "behaviour" } },
        { "the question read, a moment after a banner went",
          { { 0, Flip }, { 10, Ask }, { 20, Flip }, { 200, Unbanner }, { 210, Flip }, { 20 + settle + 10, Press } },
          { "first", "answer", "behaviour" } },
        { "a key just after the program's page was shown", { { 0, Flip }, { 10, ProgramGo }, { 20, Flip }, { 20 + settle - 1, Press } },
          { "go", "behaviour" } },
        { "the key that brought the page, again just after it was shown",
          { { 0, Flip }, { 10, KeyGo }, { 20, Flip }, { 100, SameKey } }, { "go", "behaviour" } },
        { "that key once the page can have been read",
          { { 0, Flip }, { 10, KeyGo }, { 20, Flip }, { 20 + settle, SameKey } }, { "go", "second", "behaviour" } },
        { "a tap at the place of the tap that brought the page", { { 0, Flip }, { 10, TapGo }, { 20, Flip }, { 60, Tap } },
          { "go", "tap" } },
        { "that tap once the page can have been read", { { 0, Flip }, { 10, TapGo }, { 20, Flip }, { 20 + settle, Tap } },
          { "go", "tap", "second tap" } },
        { "a tap made before the page the key brought was shown", { { 0, Flip }, { 10, KeyGo }, { 15, Tap } },
          { "go", "tap" } },
        { "a tap made once it was shown", { { 0, Flip }, { 10, KeyGo }, { 20, Flip }, { 25, Tap } },
          { "go", "tap", "second tap" } },
        { "another key just after the question a key opened was shown",
          { { 0, Flip }, { 10, Open }, { 20, Flip }, { 100, Press } }, { "open", "question", "behaviour" } },
        { "that key once the question can have been read",
          { { 0, Flip }, { 10, Open }, { 20, Flip }, { 20 + settle, Press } },
          { "open", "question", "first", "answer", "behaviour" } },
        // The key behind waits for what the one before it opened, which came after it was made.
        { "what a behaviour makes of the key that brought the page, again just after it was shown",
          { { 0, Flip }, { 10, KeyGo }, { 20, Flip }, { 100, Translated } }, { "go", "translate", "behaviour" } },
        { "and once the page can have been read",
          { { 0, Flip }, { 10, KeyGo }, { 20, Flip }, { 20 + settle, Translated } },
          { "go", "translate", "second", "behaviour" } },
        { "a key queued behind one that opens the question", { { 0, Flip }, { 10, OpenThenGo } },
          { "open", "question" } },
        { "no display: a key reaches the page it comes to", { { 10, KeyGo }, { 10, Press } },
          { "go", "second", "behaviour" }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The manager must forget the frames shown in the case before, above all for the last row,
        // which runs as if there were no display. The painter and the setup follow anew.
        gui.reset();
        gui.setPainter(&painter);
        SetUp();
        // The display has shown the first page a while.
        if (c.display) {
            // Shows the first page and lets ten settle times pass, so that a key held back later
            // is held back because of the steps and not because of this page.
            gui.render(false);
            gui.frameShown();
            FakeClock::now += 10 * settle;
        }
        // The log was cleared by SetUp and nothing has been posted since, so it holds just what
        // these steps caused.
        run(c.steps);
        EXPECT_EQ(log, c.log);
    }
}

namespace {

// A question box (a layer that asks) on an overlay page over a command panel's page, both modal
// while shown. The box's key closes it and posts the answer, which the asking page logs.
class Answer : public GuiFixture {
protected:
    // Differs from the key event, so the reactions to the key and to the answer cannot set each
    // other off.
    static constexpr uint32_t answerEvent = userEvent + 1;

    // Called again for each case, so it must undo what the case before left: another active page
    // and a modal panel. The behaviours are taken out, which leaves the pages as the ones that can
    // log.
    void SetUp() override
    {
        GuiFixture::SetUp();
        box.setFlag(Object::Asks, true);
        questions.setChildren(boxes, 1);
        asking.setReactions(askingTable, nullptr, 1);
        panel.setReactions(panelTable, nullptr, 1);
        questions.setReactions(boxTable, nullptr, 1);
        gui.setActivePage(&asking);
        gui.setOverlayPages(overlays, 2);
        gui.setBehaviorContainers(nullptr, 0);
        panel.setVisible(true);
        panel.setModal(false);
    }
    // Shows the box, makes its page modal and runs a cycle while the asking page is active. That
    // page is the one the answer must later find.
    void ask()
    {
        box.setVisible(true);
        questions.setModal(true);
        gui.processEvents();
    }
    // Sends the key that answers the question and returns who heard what. The cycle handles the
    // key and also the answer event that its reaction posts.
    std::vector<std::string> answered()
    {
        log.clear();
        gui.postEvent(userEvent);
        gui.processEvents();
        return log;
    }

    std::vector<std::string> log;
    Page asking { pageDescriptor("Asking") };
    Page other { pageDescriptor("Other") };
    Page panel { pageDescriptor("Panel", false, false, true) };
    Page questions { pageDescriptor("Questions", false, false, true) };
    // The questions page stands last, so it wins over the panel when both are modal and still
    // receives the key that closes the box.
    Page* overlays[2] { &panel, &questions };
    TestWidget box { "box", 0, 0, 240, 400 };
    Widget* boxes[1] { &box };
    SingleEventMatcher onKey { int(userEvent) };
    SingleEventMatcher onAnswer { int(answerEvent) };
    // The key closes the box, then posts the answer.
    RecordingAction close { log, "closed", [this] {
                               box.setVisible(false);
                               questions.setModal(false);
                           } };
    FireEvent fire { int32_t(answerEvent) };
    // The actions run in this order: by the time the answer is posted, the box is hidden and its
    // page no longer modal, so it cannot hold the answer back.
    Action* boxActions[2] { &close, &fire };
    Reaction boxReaction { boxActions, 2, &onKey, true, &box, nullptr };
    Reaction* boxTable[1] { &boxReaction };
    RecordingAction askingHeard { log, "asking page" };
    Action* askingActions[1] { &askingHeard };
    Reaction askingReaction { askingActions, 1, &onAnswer, true, nullptr, nullptr };
    Reaction* askingTable[1] { &askingReaction };
    RecordingAction panelHeard { log, "panel" };
    Action* panelActions[1] { &panelHeard };
    Reaction panelReaction { panelActions, 1, &onAnswer, true, nullptr, nullptr };
    Reaction* panelTable[1] { &panelReaction };
};

} // namespace

TEST_F(Answer, GoesToThePageThatAskedWhateverModalLayerCameOverTheQuestion)
{
    struct Case {
        const char* name;
        std::function<void()> meanwhile;
        std::vector<std::string> heard;
    };
    // The panel hears the answer in each row. The asking page hears it too if it has stayed active
    // since the question, even under a modal panel; once it was left, coming back does not make it
    // the page that asked.
    const Case cases[] = {
        { "nothing came", [] {}, { "closed", "asking page", "panel" } },
        { "a modal panel came below the box", [this] { panel.setModal(true); }, { "closed", "asking page", "panel" } },
        { "another page came in", [this] { gui.setActivePage(&other); }, { "closed", "panel" } },
        { "the asking page left and came back", [this] {
              gui.setActivePage(&other);
              gui.setActivePage(&asking);
          }, { "closed", "panel" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ask();
        c.meanwhile();
        // Lets the change settle in a cycle of its own, so the question is answered in a later
        // cycle than the one the change was made in.
        gui.processEvents();
        EXPECT_EQ(answered(), c.heard);
        // What the page posts itself, with the panel modal, still goes to the panel alone.
        panel.setModal(true);
        log.clear();
        // The same event as the answer, but posted directly and not from the box. It follows the
        // ordinary rule for modal pages, which shows that the way past the panel belongs to the
        // answer and not to the event's number.
        gui.postEvent(answerEvent);
        gui.processEvents();
        EXPECT_EQ(log, std::vector<std::string> { "panel" });
    }
}
