/*
 * Drives the screen: it queues events and inputs, hands them to menu, pages and behaviours, turns
 * touches into events and paints frames. dispatch() only collects matching reactions in
 * m_reactions, and runReactions() executes them. While an event is handled, the m_cause fields say
 * who started it, and what is posted meanwhile inherits that. processEvents() tells whether to
 * repaint, render() paints, composite() places the two pages of a slide, and frameShown() records
 * that the result is visible. Inputs made before that moment, or too soon after certain changes,
 * are kept from the screen by keptBecause().
 */
#include "widget-engine/GuiManager.h"

#include "widget-engine/BehaviorContainer.h"
#include "widget-engine/Events.h"
#include "widget-engine/Glue.h"
#include "widget-engine/Page.h"
#include "widget-engine/Trace.h"
#include "widget-engine/Widget.h"

#include <algorithm>
#include <cstdlib>

namespace Engine {
namespace {

// Touch coordinates come from a device; their differences are taken wide enough not to wrap.
int32_t absolute(int64_t v) { return int32_t(v < 0 ? -v : v); }

} // namespace

GuiManager& GuiManager::instance()
{
    static GuiManager manager(32, 128, 128);
    return manager;
}

// m_lastTime starts at the present time, so the first elapsed() counts from construction and not
// from zero.
GuiManager::GuiManager(uint32_t historyLimit, uint32_t eventCapacity, uint32_t reactionCapacity)
    : m_historyLimit(historyLimit)
    , m_events(eventCapacity)
    , m_reactions(reactionCapacity)
    , m_lastTime(nowMs())
{
}

GuiManager::~GuiManager() = default;

void GuiManager::setModelHooks(std::function<int()> initModel, std::function<void()> syncModel)
{
    m_initModel = std::move(initModel);
    m_syncModel = std::move(syncModel);
}

int GuiManager::initModel()
{
    // Without a hook the result is 1. Posting is unblocked whatever the hook returns; while
    // m_blocked is set, postEvent() and postInput() return false and queue nothing.
    const int result = m_initModel ? m_initModel() : 1;
    m_blocked = false;
    return result;
}

void GuiManager::setRotation(int degrees)
{
    for (Painter* p : { m_mainPainter, m_compositingPainterA.get(), m_compositingPainterB.get() })
        if (p)
            p->setRotation(degrees);
}

void GuiManager::setObservedValues(const ValueProvider<float>* a, const ValueProvider<float>* b,
                                   std::function<void(float, float)> callback)
{
    m_observedValueA = a;
    m_observedValueB = b;
    m_observedCallback = std::move(callback);
}

void GuiManager::update()
{
    // A value without a provider counts as 1.0, so the callback receives two numbers even when one
    // or both are unset.
    const float a = m_observedValueA ? m_observedValueA->value() : 1.0f;
    const float b = m_observedValueB ? m_observedValueB->value() : 1.0f;
    if (m_observedCallback)
        m_observedCallback(a, b);
}

bool GuiManager::postEvent(uint32_t eventId) { return !m_blocked && enqueueEvent(eventId); }

// An event posted while one of the user's is handled is the user's too.
bool GuiManager::enqueueEvent(uint32_t eventId)
{
    QueuedEvent event { eventId, nowMs(), 0, Origin::Program, true };
    // The consequence keeps the input that started it, and also whether that input was kept from
    // the screen: inputReachesScreen() relies on this to hold back what a behaviour makes of a
    // kept key.
    if (m_cause != Origin::Program)
        event = { eventId, nowMs(), 0, Origin::User, true, m_causeKeyEvent, m_causeInput, m_causeKept };
    // A question that hid itself before posting has answered; while it shows, what it posts (a
    // tap's key) is still its own.
    if (m_reactingLayer && !m_reactingLayer->isVisibleInTree()) {
        event.answer = true;
        // The asker was recorded when lookAtScreen() first saw the question. A question that came
        // and went between two looks has no entry, and then the page active now counts as the
        // asker.
        if (const auto asker = m_askers.find(m_reactingLayer); asker != m_askers.end()) {
            event.askedBy = asker->second.page;
            event.askedEntry = asker->second.entry;
        } else {
            event.askedBy = m_activePage;
            event.askedEntry = m_pageEntries;
        }
    }
    return enqueue(event);
}

bool GuiManager::postInput(uint32_t eventId, uint32_t key, bool press) { return postInput(eventId, key, press, nowMs()); }

bool GuiManager::postInput(uint32_t eventId, uint32_t key, bool press, uint32_t atMs, uint32_t keyEvent)
{
    // A keyEvent of 0 means that the event names the key itself. The input is derived on the next
    // line, once the fields of the event are filled in.
    QueuedEvent event { eventId, inputTime(atMs), key, Origin::Key, press, keyEvent != 0 ? keyEvent : eventId };
    event.input = inputOf(event);
    return !m_blocked && enqueue(event);
}

uint32_t GuiManager::inputTime(uint32_t atMs) const
{
    const uint32_t now = nowMs();
    // A time ahead of the clock is cut to now. The signed difference also holds across the 32-bit
    // wrap: with now at 5, a stamp of 4294967290 gives -11, so it is taken as 11 ms old and kept.
    return int32_t(atMs - now) > 0 ? now : atMs;
}

// Folds into one number which pages are shown, how often pages were entered, and which children of
// visible overlays are visible. It says nothing of what widgets draw, so a changed text leaves it
// the same.
uint64_t GuiManager::screenState() const
{
    uint64_t state = 14695981039346656037ull;
    const auto mix = [&state](uint64_t value) { state = (state ^ value) * 1099511628211ull; };
    mix(uintptr_t(m_activePage));
    mix(m_pageEntries);
    mix(uintptr_t(m_transitionPage));
    for (uint32_t i = 0; i < m_overlayPageCount; ++i) {
        const Page* p = m_overlayPages[i];
        mix(uintptr_t(p));
        // A hidden overlay adds only its address; changes among its children do not alter the
        // state until it is shown.
        if (!p || !p->hasFlag(Object::Visible))
            continue;
        mix(p->hasFlag(Object::Modal));
        // Index and visibility are packed together, so child 3 adds 7 when visible and 6 when
        // hidden.
        for (uint16_t c = 0; c < p->childCount(); ++c)
            if (const Widget* w = p->child(c))
                mix(uint64_t(c) << 1 | uint64_t(w->hasFlag(Object::Visible)));
    }
    // Never the state "nothing shown yet".
    return state | 1;
}

std::vector<const Object*> GuiManager::shownParts() const
{
    // Either page may be null and stays in the list as such, which is why lookAtScreen() tests the
    // parts before using them.
    std::vector<const Object*> parts { m_activePage, m_transitionPage };
    for (uint32_t i = 0; i < m_overlayPageCount; ++i) {
        const Page* p = m_overlayPages[i];
        if (!p || !p->hasFlag(Object::Visible))
            continue;
        parts.push_back(p);
        for (uint16_t c = 0; c < p->childCount(); ++c)
            if (const Widget* w = p->child(c); w && w->hasFlag(Object::Visible))
                parts.push_back(w);
    }
    // std::includes and std::binary_search in lookAtScreen() need both lists in the same order.
    std::sort(parts.begin(), parts.end());
    return parts;
}

// Compares the screen with the last look and notes in m_raised what brought the change. Several
// looks may add to m_raised before frameShown() collects it, so it has to run while m_cause still
// names whoever made the change.
void GuiManager::lookAtScreen()
{
    m_looked = true;
    m_knownChanges = Object::shownChanges();
    const uint64_t state = screenState();
    if (state == m_knownScreen)
        return;
    m_knownScreen = state;
    // Only something added counts as new: going from parts A and B to A alone does not, going from
    // A to A and B does. A page entered again counts too, through m_pageEntries, although its
    // parts are the same.
    std::vector<const Object*> parts = shownParts();
    if (m_pageEntries != m_knownEntries || !std::includes(m_knownParts.begin(), m_knownParts.end(), parts.begin(), parts.end()))
        m_raised.showsNew = true;
    // A question is read before it is answered, whichever input brought it: a second press of
    // another key made a moment after the first would answer it unread.
    const bool asks = std::any_of(parts.begin(), parts.end(), [](const Object* o) { return o && o->hasFlag(Object::Asks); });
    // Its answer goes back to the page that raised it.
    for (const Object* part : parts)
        if (part && part->hasFlag(Object::Asks) && !std::binary_search(m_knownParts.begin(), m_knownParts.end(), part))
            m_askers[part] = { m_activePage, m_pageEntries };
    // Replaced only here, because the tests above compare with the parts known before.
    m_knownParts = std::move(parts);
    m_knownEntries = m_pageEntries;
    // Raised only when a question appears where none was; one that stays up during other changes
    // does not start a second hold.
    if (asks && !m_knownAsks)
        m_raised.asks = true;
    m_knownAsks = asks;
    // A change without an input behind it counts as unasked even when its cause is the user. Taps
    // are noted by the place where the finger went down, keys once per input.
    if (m_cause == Origin::Program || m_causeInput == 0)
        m_raised.byProgram = true;
    else if (m_causeInput == tapInput)
        m_raised.taps.emplace_back(m_touch.startX, m_touch.startY);
    else if (std::none_of(m_raised.keys.begin(), m_raised.keys.end(), [this](const auto& key) { return key.first == m_causeInput; }))
        m_raised.keys.emplace_back(m_causeInput, m_causeKeyEvent);
}

// To be called when a painted frame has become visible: the hold on inputs is counted from here.
// Returns true when the screen state differs from the one shown before.
bool GuiManager::frameShown()
{
    m_shownPainter = m_mainPainter;
    // Takes in changes made since the last look; it has to come before m_raised is moved out, or
    // they would be credited to the next frame.
    noteScreenChange();
    Raise raised = std::move(m_raised);
    m_raised = {};
    // An overlay that opened and closed again between two frames leaves the state as it was, and
    // the reason noted for it is dropped here.
    if (m_knownScreen == m_shownScreen)
        return false;
    m_shownScreen = m_knownScreen;
    // A banner that went, an editor closed: what is still shown was seen from when it came, and
    // its hold goes on.
    if (!raised.showsNew)
        return true;
    m_screenShownMs = nowMs();
    m_shownRaise = std::move(raised);
    const Trace& trace = Trace::instance();
    if (m_shownRaise.asks)
        ENGINE_LOG(Info, "What the screen shows asks a question: inputs of its first %u ms are kept from it", inputSettleMs);
    if (m_shownRaise.byProgram)
        ENGINE_LOG(Info, "What the screen shows came unasked: inputs of its first %u ms are kept from it", inputSettleMs);
    for (const auto& [input, keyEvent] : m_shownRaise.keys)
        ENGINE_LOG(Info, "What the screen shows came of %s: that key's presses of its first %u ms are kept from it",
                   trace.eventName(keyEvent), inputSettleMs);
    for (const auto& [x, y] : m_shownRaise.taps)
        ENGINE_LOG(Info, "What the screen shows came of a tap at %ix%i: taps there in its first %u ms are kept from it",
                   int(x), int(y), inputSettleMs);
    return true;
}

// Builds a line such as "Main / Next + Panel(list ok)": the active page, the page sliding in, then
// each visible overlay with its visible children.
std::string GuiManager::screenText() const
{
    std::string text = m_activePage ? m_activePage->name() : "no page";
    if (m_transitionPage)
        text += std::string(" / ") + m_transitionPage->name();
    for (uint32_t i = 0; i < m_overlayPageCount; ++i) {
        const Page* p = m_overlayPages[i];
        if (!p || !p->hasFlag(Object::Visible))
            continue;
        text += std::string(" + ") + p->name() + "(";
        const char* gap = "";
        for (uint16_t c = 0; c < p->childCount(); ++c)
            if (const Widget* w = p->child(c); w && w->hasFlag(Object::Visible)) {
                text += gap;
                text += w->name();
                gap = " ";
            }
        text += ")";
    }
    return text;
}

// Tells whether the present screen was already visible at that time. Until a frame has been shown
// on the current main painter there is nothing to compare with, and the answer is true.
bool GuiManager::shownAt(uint32_t atMs) const
{
    if (!m_mainPainter || m_shownPainter != m_mainPainter)
        return true;
    return m_shownScreen == screenState() && int32_t(atMs - m_screenShownMs) >= 0;
}

// Gives the end of the hold while that lies ahead, otherwise the present time. A hold that
// concerns only one key or one spot counts here as well, so an input of another kind may be
// accepted earlier than this says.
uint32_t GuiManager::inputsTakenFromMs() const
{
    const uint32_t now = nowMs();
    const bool holds = m_shownRaise.byProgram || m_shownRaise.asks || !m_shownRaise.keys.empty() || !m_shownRaise.taps.empty();
    const uint32_t from = m_screenShownMs + inputSettleMs;
    return holds && m_mainPainter && m_shownPainter == m_mainPainter && int32_t(from - now) > 0 ? from : now;
}

// Returns null when the input may act, otherwise the reason for the log. The order matters: an
// input older than the screen is refused first, then a question or an unasked change holds back
// any input, and only after that is it compared with the key or tap that brought the change.
const char* GuiManager::keptBecause(uint32_t atMs, uint32_t input, int32_t x, int32_t y) const
{
    if (!shownAt(atMs))
        return "what it shows now came after it";
    // Without a display nothing was seen, nor read.
    if (!m_mainPainter || m_shownPainter != m_mainPainter || int32_t(atMs - m_screenShownMs) >= int32_t(inputSettleMs))
        return nullptr;
    if (m_shownRaise.asks)
        return "the question it shows came just before it";
    if (m_shownRaise.byProgram)
        return "what it shows came unasked just before it";
    for (const auto& key : m_shownRaise.keys)
        if (key.first == input)
            return "the same key brought what it shows just before it";
    if (input == tapInput)
        for (const auto& [tx, ty] : m_shownRaise.taps) {
            // Squared distances are compared, so no root is needed; 3 across and 4 down count as
            // 25.
            const int64_t dx = int64_t(x) - tx, dy = int64_t(y) - ty;
            if (dx * dx + dy * dy <= samePlaceDistanceSquared)
                return "a tap there brought what it shows just before it";
        }
    return nullptr;
}

// Decides whether an event may act on what is shown, and remembers the verdict of each key press
// in m_keyPresses for the events that belong to it.
bool GuiManager::inputReachesScreen(const QueuedEvent& event)
{
    // A behaviour that turns a kept key into an event of the page's (a user button's select)
    // acts on the screen no more than the key did.
    if (event.origin == Origin::User && event.kept)
        return false;
    if (event.origin != Origin::Key)
        return true;
    // Key 0 has no press to follow, so such an event is judged by its own time alone.
    if (event.key != 0) {
        // A key's release, and a further event of the same press, go where its press went.
        const auto press = m_keyPresses.find(event.key);
        // Equal times mark a further event of the same press. Judging a release afresh could let
        // it through after its press was kept, and the page would see half a key stroke.
        if (press != m_keyPresses.end() && (!event.press || press->second.atMs == event.postedMs))
            return press->second.onScreen;
    }
    const char* kept = keptBecause(event.postedMs, event.input);
    if (event.key != 0 && event.press)
        m_keyPresses[event.key] = { event.postedMs, kept == nullptr };
    if (kept)
        ENGINE_LOG(Info, "%s kept from the screen: %s", Trace::instance().eventName(event.keyEvent), kept);
    return kept == nullptr;
}

bool GuiManager::enqueue(const QueuedEvent& event)
{
    // What a repaint that checks a frame posts, the frame itself posted.
    if (QuietRepaint::active())
        return true;
    // Tracing and the callback come before the push, so they also run for an event that makes the
    // queue grow.
    Trace::instance().eventPost(event.id);
    if (onEventQueued)
        onEventQueued(event.id);
    // A flood that fills the ring is worth a line; what comes after it waits, it is not lost.
    if (!m_events.push(event))
        ENGINE_LOG(Warning, "The event queue was full: grown to %u events.", m_events.capacity());
    // Counts the user's consequences in the queue; dispatchQueued() takes one off for each it
    // pops. waitsBehindConsequences() depends on the two staying in step.
    if (event.origin == Origin::User)
        ++m_queuedConsequences;
    return true;
}

// Lets what a key has caused run before the next key. If key A posts event X while key B is
// already queued, B finds one consequence waiting, goes to the back, and X is handled first.
// Besides answering, it records the waiting press in m_keysWaiting.
bool GuiManager::waitsBehindConsequences(const QueuedEvent& event)
{
    if (event.origin != Origin::Key)
        return false;
    // What follows a press that waits comes after it.
    if (const auto waiting = m_keysWaiting.find(event.key);
        event.key != 0 && waiting != m_keysWaiting.end() && !(event.press && event.postedMs == waiting->second))
        return true;
    if (m_queuedConsequences == 0)
        return false;
    // A release, and a further event of a press already handled, go with that press.
    if (event.key != 0) {
        const auto press = m_keyPresses.find(event.key);
        if (!event.press || (press != m_keyPresses.end() && press->second.atMs == event.postedMs))
            return false;
        // The time lets the press itself be recognised when it comes round again, while its
        // release, with another time, keeps waiting behind it.
        m_keysWaiting[event.key] = event.postedMs;
    }
    return true;
}

// Keeps a key from the active page when that page came unasked and the press was made before it or
// within inputSettleMs after it. The release of a kept press is kept as well, however late it
// comes.
bool GuiManager::keyReachesPage(const QueuedEvent& event)
{
    if (event.origin != Origin::Key)
        return true;
    // The erase is part of the test: the entry goes with the first release, so the next press of
    // this key is judged anew.
    const bool pressKept = !event.press && event.key != 0 && m_keysKeptFromPage.erase(event.key) != 0;
    const int32_t sincePage = int32_t(event.postedMs - m_pageSinceMs);
    // The difference is signed: with the page in at 1000, a key of 980 gives -20 and counts as
    // unseen.
    const bool unseen = m_pageUnasked && sincePage < int32_t(inputSettleMs);
    if (!pressKept && !unseen)
        return true;
    if (event.press && event.key != 0)
        m_keysKeptFromPage.insert(event.key);
    ENGINE_LOG(Info, "%s kept from %s, which came unasked %d ms before it", Trace::instance().eventName(event.keyEvent),
               m_activePage ? m_activePage->name() : "no page", sincePage);
    return false;
}

void GuiManager::setOverlayPages(Page* const* pages, uint32_t count)
{
    // Only the pointer is kept, so the caller's array must outlive its use here. Later entries are
    // drawn over earlier ones.
    m_overlayPages = pages;
    Object::noteShownChange();
    m_overlayPageCount = pages ? count : 0;
    for (uint32_t i = 0; i < m_overlayPageCount; ++i) {
        if (Page* page = m_overlayPages[i]) {
            page->setEntered(true);
            page->matchEvent(Event_PageEntered, m_reactions);
        }
    }
    // Runs once the pages are all marked as entered, so a reaction of the first overlay already
    // finds the last one entered.
    runReactions();
}

void GuiManager::setBehaviorContainers(BehaviorContainer* const* containers, uint32_t count)
{
    // The array is not copied and has to stay alive. A container that is disabled at this moment
    // gets no entry event.
    m_behaviorContainers = containers;
    m_behaviorContainerCount = containers ? count : 0;
    for (uint32_t i = 0; i < m_behaviorContainerCount; ++i)
        if (BehaviorContainer* c = m_behaviorContainers[i]; c && c->isEnabled())
            c->matchEvent(Event_PageEntered, m_reactions);
    runReactions();
}

void GuiManager::setActivePage(Page* page)
{
    // The old page leaves while it is still the active one, so its exit reactions see it as such.
    // Passing the page that is already active makes it leave and enter again.
    if (m_activePage)
        leavePage(m_activePage);
    m_activePage = page;
    Object::noteShownChange();
    // Both are set before enterPage(), whose reactions may change the page again; set afterwards,
    // they would overwrite what the inner change recorded.
    m_pageSinceMs = nowMs();
    m_pageUnasked = m_cause == Origin::Program;
    if (page && m_pageUnasked)
        ENGINE_LOG(Info, "%s came unasked: keys of its first %u ms are kept from it", page->name(), inputSettleMs);
    if (page)
        enterPage(page);
    // Published last: whoever observes the variable finds the new page entered and its entry
    // reactions done.
    if (m_pageNameVariable) {
        const char* id = page && page->modelElementId() ? page->modelElementId() : "";
        setVariable(m_pageNameVariable, id);
    }
}

void GuiManager::navigateTo(Page* page)
{
    if (m_activePage && m_activePage->hasFlag(Object::KeptInHistory)) {
        // With a limit of 32, as in instance(), a history of 33 pages loses its 8 oldest and holds
        // 26 after the push.
        if (m_history.size() > m_historyLimit) {
            ENGINE_LOG(Info, "Page history buffer is full, removing oldest entries.");
            m_history.erase(m_history.begin(), m_history.begin() + m_historyLimit / 4);
        }
        m_history.push_back(m_activePage);
    }
    setActivePage(page);
}

bool GuiManager::goBack()
{
    if (m_history.empty())
        return false;
    // Taken off before the page is entered, since its entry reactions may navigate and change the
    // history. setActivePage() is used instead of navigateTo(), so the page being left is not
    // stored.
    Page* page = m_history.back();
    m_history.pop_back();
    setActivePage(page);
    return true;
}

Page* GuiManager::modalPage() const
{
    // Searches from the last overlay down, so with several modal pages the topmost one wins.
    // Decrementing inside the condition ends the unsigned loop at 0.
    for (uint32_t i = m_overlayPageCount; i-- > 0;)
        if (Page* p = m_overlayPages[i]; p && p->hasFlag(Object::Modal) && p->hasFlag(Object::Visible))
            return p;
    return nullptr;
}

// The screen shows a composite of both pages while they slide, and its last slide once they
// stop: the page shown then is repainted whole, also when the slide went back to where it began.
void GuiManager::setTransitionPage(Page* page)
{
    if (page == m_transitionPage)
        return;
    m_transitionPage = page;
    Object::noteShownChange();
    // Repainted when a slide starts and also when it ends.
    if (m_activePage)
        m_activePage->invalidate(true);
    if (!page)
        return;
    // The page slides in before it is entered: what it shows comes up to date now.
    page->bringUpToDate();
    page->invalidate(true);
}

void GuiManager::unregisterMenu(MenuRouter* menu)
{
    // Another menu may have registered since; only the menu's own registration is cleared.
    if (m_menu == menu)
        m_menu = nullptr;
}

// Forgets pages, queued events and what was known of the screen. leavePage() is not run, so the
// active page gets no exit event. The model hooks, painters and registered menu stay.
void GuiManager::reset()
{
    m_history.clear();
    m_events.clear();
    m_cause = Origin::Program;
    m_pageSinceMs = 0;
    m_pageUnasked = false;
    m_causeInput = m_causeKeyEvent = 0;
    // screenState() sets the lowest bit, so 0 never equals a real state and the next look counts
    // as a change.
    m_knownScreen = 0;
    m_looked = false;
    m_knownAsks = false;
    m_knownParts.clear();
    m_askers.clear();
    m_knownEntries = 0;
    m_raised = {};
    m_shownRaise = {};
    m_keysKeptFromPage.clear();
    m_keyPresses.clear();
    m_queuedConsequences = 0;
    m_keysWaiting.clear();
    m_shownScreen = 0;
    m_shownPainter = nullptr;
    m_fingerEnds.clear();
    // A finger held on a page forgotten holds nothing.
    m_touch = TouchState {};
    m_touchTarget = nullptr;
    m_activePage = nullptr;
    Object::noteShownChange();
    m_overlayPages = nullptr;
    m_overlayPageCount = 0;
    m_behaviorContainers = nullptr;
    m_behaviorContainerCount = 0;
    m_pageNameVariable = nullptr;
}

uint32_t GuiManager::elapsed()
{
    const uint32_t now = nowMs();
    // Unsigned subtraction stays right across the wrap: from 4294967290 to 10 gives 16.
    const uint32_t result = now - m_lastTime;
    m_lastTime = now;
    return result;
}

bool GuiManager::menuOwnsActivePage() const { return m_menu && m_activePage && m_menu->hostPage() == m_activePage; }

// Runs one cycle: queued events first, then timers, then the question whether anything needs
// painting. Returns true for a dirty page or overlay, and throughout a slide.
bool GuiManager::processEvents()
{
    m_frameStartKept = false;
    dispatchQueued();

    // Read once and handed to all, because a second elapsed() in the same cycle would return only
    // the time since this one.
    const uint32_t ms = elapsed();
    if (m_activePage)
        m_activePage->advanceTimers(ms);
    for (uint32_t i = 0; i < m_overlayPageCount; ++i)
        if (Page* p = m_overlayPages[i])
            p->advanceTimers(ms);
    for (uint32_t i = 0; i < m_behaviorContainerCount; ++i) {
        if (BehaviorContainer* c = m_behaviorContainers[i]) {
            c->advanceTimers(ms);
            c->refreshButtons();
        }
    }
    // What the timers changed is noted with no input as its cause, before the next event can be
    // taken for it.
    noteScreenChange();

    // The menu's dirty area is handed to its host page first, so that the test of the active page
    // below sees it.
    if (m_menu && m_menu->hasDirtyPages())
        if (Page* host = m_menu->hostPage())
            host->addDirtyRect(m_menu->dirtyArea());

    if (m_activePage && m_activePage->isDirty())
        return true;
    if (m_transitionPage)
        return true;
    for (uint32_t i = 0; i < m_overlayPageCount; ++i)
        if (Page* p = m_overlayPages[i]; p && p->isDirty())
            return true;
    return false;
}

void GuiManager::dispatchQueued()
{
    // A reaction that gets back here, for instance through handleTouch(), returns at once; the
    // outer loop goes on to handle what was queued.
    if (m_dispatching)
        return;
    m_dispatching = true;
    // The model is synchronised before the first event, so the reactions work on current values.
    if (m_syncModel)
        m_syncModel();
    // Changes made since the last cycle are noted before an event sets m_cause; otherwise they
    // would be put down to that event.
    noteScreenChange();

    Trace& trace = Trace::instance();
    // A cycle may begin with more events than the limit (the ring grows): those are work, not a loop.
    const uint32_t limit = std::max(maxEventsPerCycle, m_events.count());
    uint32_t handled = 0;
    QueuedEvent event;
    while (m_events.pop(event)) {
        if (event.origin == Origin::User)
            --m_queuedConsequences;
        // Queued again behind them, in order; the consequences come first, so this ends.
        if (waitsBehindConsequences(event)) {
            // Pushed directly and not through enqueue(), which would trace the event and call
            // onEventQueued a second time.
            m_events.push(event);
            continue;
        }
        // The press has had its turn, so its release and later presses of this key need not wait
        // for it any longer.
        if (event.key != 0 && event.press)
            m_keysWaiting.erase(event.key);
        trace.eventStep("start", event.id);
        m_cause = event.origin;
        m_causeInput = event.input;
        m_causeKeyEvent = event.keyEvent;
        const bool toScreen = inputReachesScreen(event);
        m_causeKept = !toScreen;
        // A key kept from the screen never gets as far as keyReachesPage(), so that is not asked
        // to remember it. The behaviours receive the event in either case.
        dispatch(event.id, toScreen && keyReachesPage(event), toScreen, &event);
        runReactions();
        // Must come before m_cause is reset, or a change the user asked for would be noted as
        // unasked.
        noteScreenChange();
        m_cause = Origin::Program;
        m_causeInput = m_causeKeyEvent = 0;
        m_causeKept = false;
        trace.eventStep("done", event.id);
        // Only handled events count; a key sent back to the queue does not bring the limit nearer.
        if (++handled > limit)
            stopRunawayCycle();
    }
    m_dispatching = false;
}

// An event that keeps posting events never lets the frame end: stop with what is queued.
void GuiManager::stopRunawayCycle()
{
    ENGINE_LOG(Error, "More than 1000 events in one refresh cycle, something is wrong. Check the GUI design.");
    ENGINE_LOG(Error, "Active page is %s", m_activePage ? m_activePage->name() : "NULL");
    ENGINE_LOG(Error, "There are currently %u events in the queue:", m_events.count());
    QueuedEvent event;
    while (m_events.pop(event))
        ENGINE_LOG(Error, "Event %u", event.id);
    ENGINE_LOG(Error, "This is FATAL, EXITING");
    std::exit(1);
}

const Page* GuiManager::touchedPage() const
{
    if (const Page* modal = modalPage())
        return modal;
    return m_activePage;
}

// Remembers, next to the queued event, the page and entry on which the finger went down, for
// endsTouchOfAnotherPage() to compare when the event is dispatched.
void GuiManager::enqueueFingerEnd(uint32_t eventId)
{
    if (enqueueEvent(eventId))
        m_fingerEnds.push_back({ eventId, m_touch.page, m_touch.pageEntry });
}

bool GuiManager::endsTouchOfAnotherPage(uint32_t eventId)
{
    // The queue keeps their order, so the oldest one is the one dispatched now.
    if (m_fingerEnds.empty() || m_fingerEnds.front().eventId != eventId)
        return false;
    // Taken off whether the event is dropped or not, to keep the list in step with the queue. A
    // finger put down during entry 5 and lifted after an event opened another page as entry 6 is
    // dropped; so is one on the same page entered anew.
    const FingerEnd end = m_fingerEnds.front();
    m_fingerEnds.erase(m_fingerEnds.begin());
    return touchedPage() != end.page || m_pageEntries != end.pageEntry;
}

// Bypasses the queue and only matches: the reactions found wait in m_reactions until
// runReactions() next runs.
void GuiManager::dispatchEvent(uint32_t eventId) { dispatch(eventId, true); }

// Chooses who sees an event: behaviours alone, the page that asked, the modal page alone, or the
// layers of the screen. Enabled behaviour containers are matched last in each of these cases; only
// a touch that began on another page reaches nobody.
void GuiManager::dispatch(uint32_t eventId, bool toPage, bool toScreen, const QueuedEvent* answer)
{
    Trace& trace = Trace::instance();
    // The finger that opened a page, lifted there, is no tap on it (a row under it would act).
    if (endsTouchOfAnotherPage(eventId)) {
        trace.eventStep("dropped: the touch began on another page", eventId);
        return;
    }
    if (!toScreen) {
        trace.eventStep("behaviours only: made before the screen showed what it shows", eventId);
    } else if (answer && answer->answer) {
        // As a dialog's result goes back to the window that opened it: no layer that came over
        // the question since (a command's panel, a message, another question) takes it, and a
        // page that came in meanwhile never sees it.
        const bool asker = answer->askedBy == m_activePage && answer->askedEntry == m_pageEntries;
        trace.eventStep(asker ? "the answer, to the page that asked" : "the answer: the page that asked is gone", eventId);
        dispatchBelowModal(eventId, toPage && asker);
    } else if (Page* modal = modalPage()) {
        trace.eventModal(eventId, modal->name());
        modal->matchEvent(eventId, m_reactions);
    } else {
        dispatchBelowModal(eventId, toPage);
    }
    for (uint32_t i = 0; i < m_behaviorContainerCount; ++i)
        if (BehaviorContainer* c = m_behaviorContainers[i]; c && c->isEnabled())
            c->matchEvent(eventId, m_reactions);
}

void GuiManager::dispatchBelowModal(uint32_t eventId, bool toPage)
{
    Trace& trace = Trace::instance();
    // The menu is asked first and, when it takes the event, the active page does not get it.
    // Visible overlays receive it regardless, also when toPage is false.
    const bool taken = toPage && menuOwnsActivePage() && m_menu->handleEvent(eventId, m_reactions);
    if (toPage && !taken && m_activePage && m_activePage->isEntered()) {
        trace.eventStep(m_activePage->name(), eventId);
        m_activePage->matchEvent(eventId, m_reactions);
    }
    for (uint32_t i = 0; i < m_overlayPageCount; ++i) {
        if (Page* p = m_overlayPages[i]; p && p->hasFlag(Object::Visible)) {
            trace.eventStep(p->name(), eventId);
            p->matchEvent(eventId, m_reactions);
        }
    }
}

const Object* GuiManager::askingLayerOf(const Reaction& reaction)
{
    // Only widgets and pages may be cast to Object, so other owners are sorted out before the
    // cast. The walk includes the owner itself.
    if (!reaction.owner || !(reaction.owner->isWidget() || reaction.owner->isPage()))
        return nullptr;
    for (const Object* o = static_cast<const Object*>(reaction.owner); o; o = o->parent())
        if (o->hasFlag(Object::Asks))
            return o;
    return nullptr;
}

void GuiManager::runReactions()
{
    Reaction* reaction = nullptr;
    while (m_reactions.pop(reaction)) {
        // A reaction may change the page and so run further reactions from inside execute();
        // putting the outer layer back keeps later posts tied to the right question.
        const Object* outer = m_reactingLayer;
        m_reactingLayer = askingLayerOf(*reaction);
        reaction->execute();
        m_reactingLayer = outer;
    }
}

// Entry and exit events go to the page alone, and their reactions run at once.
void GuiManager::runPageEvent(Page* page, uint32_t eventId)
{
    Trace& trace = Trace::instance();
    trace.eventStep("start", eventId);
    page->matchEvent(eventId, m_reactions);
    // Empties the whole queue, so reactions matched earlier and still waiting run here too, ahead
    // of the page's own.
    runReactions();
    trace.eventStep("done", eventId);
}

void GuiManager::enterPage(Page* page)
{
    Trace::instance().pageEnter(page ? page->name() : nullptr);
    if (!page)
        return;
    // The new number tells two visits to the same page apart, for touches that began earlier and
    // for answers to a question.
    ++m_pageEntries;
    Object::noteShownChange();
    // Set before the entry event, because dispatchBelowModal() passes over an active page that is
    // not entered. The listener and the menu follow once the entry reactions are done.
    page->setEntered(true);
    runPageEvent(page, Event_PageEntered);
    if (m_pageListener)
        m_pageListener->pageEntered(page);
    if (m_menu && m_menu->hostPage() == page)
        m_menu->restoreLevel();
}

void GuiManager::leavePage(Page* page)
{
    Trace::instance().pageLeave(page ? page->name() : nullptr);
    if (!page)
        return;
    // The exit reactions still find the page entered and its focus in place; both are cleared
    // afterwards.
    runPageEvent(page, Event_PageExited);
    page->clearFocus();
    page->setEntered(false);
}

bool GuiManager::handleTouch(const TouchPoint& point) { return handleTouch(point, nowMs()); }

bool GuiManager::handleTouch(const TouchPoint& point, uint32_t atMs)
{
    // Keys wait in the queue behind what came before them; a touch is handled as it comes, so
    // what came before it is handled first: an answer to an earlier request (a list's refresh
    // putting its highlight back) must not undo the row the touch then picks.
    dispatchQueued();
    if (onTouch)
        onTouch(point);
    // What a touch does, a page change among it, is the user's.
    const Origin before = m_cause;
    const uint32_t inputBefore = m_causeInput;
    m_cause = Origin::User;
    m_causeInput = tapInput;
    const bool result = touchStep(point, inputTime(atMs));
    // Noted while the tap is still the cause. The earlier cause is put back after it, since a
    // touch may arrive while an event is being handled.
    noteScreenChange();
    m_cause = before;
    m_causeInput = inputBefore;
    return result;
}

// Follows one gesture. Finger 0 sets the start, path and end; a widget may hold the gesture, and
// only one that nobody holds at release becomes a touch end with a tap or swipe.
bool GuiManager::touchStep(const TouchPoint& point, uint32_t atMs)
{
    if (point.finger == 0) {
        switch (point.phase) {
        case TouchPoint::Touch:
            if (const char* kept = keptBecause(atMs, tapInput, point.x, point.y)) {
                ENGINE_LOG(Info, "A touch at %ix%i kept from the screen: %s", point.x, point.y, kept);
                // Stays set until finger 0 is lifted, so the moves and the release of a refused
                // touch are swallowed below as well.
                m_touch.unseen = true;
                m_touch.pressed = true;
                m_touch.page = nullptr;
                m_touchTarget = nullptr;
                return true;
            }
            m_touch.unseen = false;
            m_touch.startX = point.x;
            m_touch.startY = point.y;
            m_touch.pressed = true;
            m_touch.pressTime = nowMs();
            m_touch.pathX = m_touch.pathY = 0;
            // The page and its entry are fixed at touch-down; the events sent at release are
            // compared with them.
            m_touch.page = touchedPage();
            m_touch.pageEntry = m_pageEntries;
            if (!m_blocked)
                enqueueEvent(Event_TouchStart);
            break;
        case TouchPoint::Release:
            m_touch.pressed = false;
            break;
        case TouchPoint::Move:
            m_touch.deltaX = int32_t(int64_t(point.x) - m_touch.lastX);
            m_touch.deltaY = int32_t(int64_t(point.y) - m_touch.lastY);
            // Adds up the distance travelled, not the offset: 5 to the right and 5 back make 10.
            m_touch.pathX += absolute(m_touch.deltaX);
            m_touch.pathY += absolute(m_touch.deltaY);
            break;
        default:
            break;
        }
        m_touch.lastX = point.x;
        m_touch.lastY = point.y;
    }
    // The whole gesture of a finger put down unseen, the other finger's too, reaches nothing.
    if (m_touch.unseen) {
        // The flag is cleared by the release, but that release is still swallowed.
        if (point.finger == 0 && point.phase == TouchPoint::Release)
            m_touch.unseen = false;
        return true;
    }

    if (m_touchTarget) {
        // A widget that returns false lets go of the gesture. This point is not offered to another
        // widget; the next one starts a new search.
        if (!m_touchTarget->touch(point))
            m_touchTarget = nullptr;
    } else {
        m_touchTarget = findTouchTarget(point);
    }

    if (point.finger != 0 || point.phase != TouchPoint::Release)
        return true;
    // The widget that held the gesture consumed it.
    if (m_touchTarget) {
        m_touchTarget = nullptr;
        return true;
    }
    // Queued before the tap or swipe, so the end of the touch is dispatched first.
    if (!m_blocked)
        enqueueFingerEnd(Event_TouchEnd);
    const int64_t dx = int64_t(point.x) - m_touch.startX, dy = int64_t(point.y) - m_touch.startY;
    // A short distance is a tap however long the finger stayed; only a longer one has to be made
    // within swipeTimeMs to count as a swipe.
    if (dx * dx + dy * dy <= tapDistanceSquared) {
        if (!m_blocked)
            enqueueFingerEnd(Event_TouchTouched);
    } else if (nowMs() - m_touch.pressTime < uint32_t(swipeTimeMs)) {
        postSwipe(point.x, point.y);
    }
    m_touchTarget = nullptr;
    return true;
}

void GuiManager::postSwipe(int32_t x, int32_t y)
{
    const int32_t dx = absolute(int64_t(x) - m_touch.startX), dy = absolute(int64_t(y) - m_touch.startY);
    uint32_t swipe;
    // The longer axis decides, and a tie goes to the vertical. From (100, 50) to (40, 60) gives dx
    // 60 and dy 10, a swipe to the left.
    if (dx > dy)
        swipe = m_touch.startX > x ? Event_SwipeLeft : Event_SwipeRight;
    else
        swipe = m_touch.startY > y ? Event_SwipeUp : Event_SwipeDown;
    if (!m_blocked)
        enqueueFingerEnd(swipe);
}

Widget* GuiManager::findTouchTarget(const TouchPoint& point)
{
    // A modal page ends the search even when it has no widget at the point, so nothing below it
    // can be touched.
    if (Page* modal = modalPage())
        return modal->findTouchTarget(point);
    if (menuOwnsActivePage())
        if (Widget* w = m_menu->findTouchTarget(point))
            return w;
    Trace& trace = Trace::instance();
    if (m_activePage) {
        trace.eventTouch(m_activePage->name(), point.x, point.y);
        if (Widget* w = m_activePage->findTouchTarget(point))
            return w;
    }
    // Overlays are asked after the active page and in array order; the first widget found takes
    // the touch.
    for (uint32_t i = 0; i < m_overlayPageCount; ++i) {
        if (Page* p = m_overlayPages[i]; p && p->hasFlag(Object::Visible)) {
            trace.eventTouch(p->name(), point.x, point.y);
            if (Widget* w = p->findTouchTarget(point))
                return w;
        }
    }
    return nullptr;
}

void GuiManager::render(bool clip)
{
    if (!m_mainPainter)
        return;
    render(clip ? dirtyArea() : Rect { 0, 0, int16_t(m_mainPainter->width()), int16_t(m_mainPainter->height()) });
}

Rect GuiManager::dirtyArea() const { return dirtyAreas().bounds(); }

Areas GuiManager::dirtyAreas() const
{
    // Dirty areas are kept apart, so a render with them need not paint what lies between;
    // dirtyArea() gives the one rectangle around them.
    Areas areas;
    if (m_activePage && m_activePage->isDirty())
        areas.add(m_activePage->currentDirtyAreas());
    for (uint32_t i = 0; i < m_overlayPageCount; ++i)
        if (Page* p = m_overlayPages[i]; p && p->isDirty())
            areas.add(p->currentDirtyAreas());
    return areas;
}

void GuiManager::render(const Areas& areas)
{
    const Rect area = areas.bounds();
    if (!m_activePage || !m_mainPainter)
        return;
    // The rotation is applied before width() and height() are read for the whole rectangle below.
    if (m_rotationVariable) {
        const int degrees = m_rotationVariable->value();
        if (!m_mainPainter->setRotation(degrees))
            ENGINE_LOG(Error, "Could not set rotation of %i degree.", degrees);
    }
    const Rect whole { 0, 0, int16_t(m_mainPainter->width()), int16_t(m_mainPainter->height()) };
    // The off-screen pages of a transition keep their pixels between frames: each repaints its own
    // dirty area when the caller clips at all.
    const bool clip = !(area == whole);
    if (!QuietRepaint::active())
        ++m_framesRendered;
    // Saved before anything is drawn, so that repaintShown() can start from the same state as this
    // frame. A quiet repaint must not overwrite it.
    if (m_keepFrameStarts && !QuietRepaint::active()) {
        m_frameStart.take();
        keepShownState(m_frameStart);
        m_frameStartKept = true;
    }
    m_frameTime = nowMs();
    m_compositeMovedOn = false;
    // Drawing code that asks for the time gets this frame's; composite() and repaintShown() hold
    // the same value again, so animations match.
    const HeldClock held(m_frameTime);
    Trace& trace = Trace::instance();
    trace.frameBegin();
    // During a slide both pages go to their own off-screen painters and the main painter is left
    // alone; composite() places them, and the overlays are drawn there. If a surface cannot be
    // created, nothing is drawn.
    if (m_transitionPage) {
        if (!m_compositingPainterA)
            m_compositingPainterA.reset(m_mainPainter->createOffscreen());
        if (!m_compositingPainterB)
            m_compositingPainterB.reset(m_mainPainter->createOffscreen());
        if (m_compositingPainterA && m_compositingPainterB) {
            m_compositingPainterA->beginFrame();
            drawPages(m_activePage, *m_compositingPainterA, false, clip);
            m_compositingPainterA->endFrame();
            m_compositingPainterB->beginFrame();
            drawPages(m_transitionPage, *m_compositingPainterB, false, clip);
            m_compositingPainterB->endFrame();
        }
    } else {
        releaseCompositing();
        m_mainPainter->beginFrame();
        m_mainPainter->clearClips();
        if (clip)
            m_mainPainter->pushClip(area);
        // Areas apart from each other: what lies between them is left as it is.
        if (clip && areas.count() > 1)
            m_mainPainter->setDrawAreas(areas);
        // An editor that covers the screen hides the page below it: that is not drawn at all.
        const uint32_t hidden = hiddenLayers(clip ? area : whole);
        // The count includes the covering overlay itself: with overlay 1 covering, hidden is 2, so
        // the page and overlay 0 are skipped and overlay 1 is drawn.
        if (hidden > 0)
            m_activePage->skipDraw();
        else
            m_activePage->draw(*m_mainPainter);
        for (uint32_t i = 0; i < m_overlayPageCount; ++i) {
            if (Page* p = m_overlayPages[i]) {
                if (i + 1 < hidden)
                    p->skipDraw();
                else
                    p->draw(*m_mainPainter);
            }
        }
        // The draw areas are lifted before the outlines, which are drawn over the full screen.
        m_mainPainter->setDrawAreas(Areas {});
        if (m_drawOutlines)
            drawWidgetOutlines(*m_mainPainter);
        m_mainPainter->endFrame();
    }
    trace.frameEnd();
}

// The surfaces of a slide are a screen each: once the slide is over they go, so that a unit that
// has slid between pages keeps no more than one that has not. The next slide draws both pages
// whole on new surfaces, as the first one does.
void GuiManager::releaseCompositing()
{
    // Kept while a compositor is set. A quiet repaint must not free them either: it has the
    // surfaces swapped and has to hand them back.
    if (m_compositor || QuietRepaint::active())
        return;
    m_compositingPainterA.reset();
    m_compositingPainterB.reset();
    m_repaintPainterA.reset();
    m_repaintPainterB.reset();
}

// Returns one more than the index of the topmost overlay that hides what lies below it, or 0 for
// none. A single visible child with an opaque background has to cover the area, edges included;
// several children that cover it together do not count.
uint32_t GuiManager::hiddenLayers(const Rect& area) const
{
    for (uint32_t i = m_overlayPageCount; i-- > 0;) {
        const Page* p = m_overlayPages[i];
        if (!p || !p->hasFlag(Object::Visible))
            continue;
        for (uint16_t c = 0; c < p->childCount(); ++c) {
            const Widget* w = p->child(c);
            if (!w || !w->isVisibleInTree() || (w->backgroundColor() >> 24) != 0xff)
                continue;
            const Rect r = w->absoluteRect();
            if (r.x <= area.x && r.y <= area.y && r.x + r.width >= area.x + area.width
                && r.y + r.height >= area.y + area.height)
                return i + 1;
        }
    }
    return 0;
}

void GuiManager::drawWidgetOutlines(Painter& painter)
{
    painter.clearClips();
    m_activePage->drawOutlines(painter);
    for (uint32_t i = 0; i < m_overlayPageCount; ++i)
        if (Page* p = m_overlayPages[i])
            p->drawOutlines(painter);
}

void GuiManager::drawPages(Page* page, Painter& painter, bool withOverlays, bool clip)
{
    if (!page)
        return;
    Rect repaint {};
    if (page->isDirty())
        repaint.unite(page->currentDirtyRect());
    // withOverlays only widens the clip by the overlays' dirty areas; the page alone is drawn. A
    // clipped page with nothing dirty gets an empty clip.
    for (uint32_t i = 0; withOverlays && i < m_overlayPageCount; ++i)
        if (Page* p = m_overlayPages[i]; p && p->isDirty())
            repaint.unite(p->currentDirtyRect());
    painter.clearClips();
    const Rect whole { 0, 0, int16_t(painter.width()), int16_t(painter.height()) };
    if (clip && !(repaint == whole))
        painter.pushClip(repaint);
    page->draw(painter);
}

void GuiManager::composite()
{
    // Needs the two surfaces that render() creates during a slide; before the first such frame
    // there is nothing to place.
    if (!m_compositor || !m_mainPainter || !m_compositingPainterA || !m_compositingPainterB)
        return;
    const HeldClock held(m_frameTime);
    // Remembered because prepare() may end the slide and change the active page; repaintShown()
    // then refuses, as the pages no longer match what is on the screen.
    const Page* active = m_activePage;
    m_compositor->prepare(m_composite.positionA, m_composite.positionB, m_composite.bFirst,
                          m_mainPainter->rotation());
    // The end of the slide makes the page that came in active: what is shown is the last slide.
    m_compositeMovedOn = m_activePage != active || !m_transitionPage;
    compositeAt(m_composite);
}

// The pages' surfaces are physical: they are placed with the rotation taken off.
void GuiManager::compositeAt(const Composite& at)
{
    const int rotation = m_mainPainter->rotation();
    m_mainPainter->setRotation(0);
    m_compositingPainterA->clearClips();
    m_compositingPainterB->clearClips();
    m_mainPainter->clearClips();
    Image a, b;
    m_compositingPainterA->surfaceImage(a);
    m_compositingPainterB->surfaceImage(b);
    // What is placed first lies underneath, so with bFirst set page A covers page B where they
    // overlap.
    if (at.bFirst) {
        m_mainPainter->blit(b, 0, 0, at.positionB);
        m_mainPainter->blit(a, 0, 0, at.positionA);
    } else {
        m_mainPainter->blit(a, 0, 0, at.positionA);
        m_mainPainter->blit(b, 0, 0, at.positionB);
    }
    // rotation() counts quarter turns and setRotation() takes degrees: 3 becomes 270. Put back
    // before the overlays, which draw themselves turned.
    m_mainPainter->setRotation(90 * rotation);
    for (uint32_t i = 0; i < m_overlayPageCount; ++i)
        if (Page* p = m_overlayPages[i])
            p->draw(*m_mainPainter);
}

// Serves both ways: callers call take() on the stash before saving and putBack() before restoring,
// then make the same walk over the pages in the same order.
void GuiManager::keepShownState(DrawStash& stash)
{
    for (Page* page : { m_activePage, m_transitionPage })
        if (page)
            page->keepDrawState(stash);
    for (uint32_t i = 0; i < m_overlayPageCount; ++i)
        if (Page* p = m_overlayPages[i])
            p->keepDrawState(stash);
}

// Draws the shown frame once more on another painter and then restores the pages' drawing state.
// Returns false when the frame cannot be repeated, as when compositing has already moved on.
bool GuiManager::repaintShown(Painter& painter)
{
    if (!m_activePage || !m_mainPainter || m_compositeMovedOn)
        return false;
    const bool transition = m_transitionPage && m_compositor && m_compositingPainterA && m_compositingPainterB;
    // Created on the first check during a slide and reused until releaseCompositing() drops them.
    if (transition && !m_repaintPainterA) {
        m_repaintPainterA.reset(painter.createOffscreen());
        m_repaintPainterB.reset(painter.createOffscreen());
    }
    if (transition && (!m_repaintPainterA || !m_repaintPainterB))
        return false;
    if (transition) {
        // The off-screen painters share the caller's watcher, so drawing inside the two pages is
        // watched too.
        for (auto* p : { &m_repaintPainterA, &m_repaintPainterB })
            (*p)->watcher = painter.watcher;
        m_repaintPainterA->setRotation(90 * m_compositingPainterA->rotation());
        m_repaintPainterB->setRotation(90 * m_compositingPainterB->rotation());
    }
    // The present state is stored first, then the pages go back to where the frame began; in the
    // other order the present state would be lost.
    m_stash.take();
    keepShownState(m_stash);
    if (m_frameStartKept) {
        m_frameStart.putBack();
        keepShownState(m_frameStart);
    }
    {
        const QuietRepaint quiet;
        const HeldClock held(m_frameTime);
        Painter* main = m_mainPainter;
        m_mainPainter = &painter;
        // render() and compositeAt() work on the members, so the check's painters take their
        // place. The swaps are undone before the block ends, or the next real frame would draw on
        // the wrong surfaces.
        std::swap(m_compositingPainterA, m_repaintPainterA);
        std::swap(m_compositingPainterB, m_repaintPainterB);
        const uint32_t frameTime = m_frameTime;
        render(Rect { 0, 0, int16_t(painter.width()), int16_t(painter.height()) });
        // compositeAt() is called directly with the stored positions, because composite() would
        // call prepare() and move the slide on.
        if (transition)
            compositeAt(m_composite);
        m_frameTime = frameTime;
        std::swap(m_compositingPainterA, m_repaintPainterA);
        std::swap(m_compositingPainterB, m_repaintPainterB);
        m_mainPainter = main;
    }
    // Done after the quiet block, once the real painters are back in place.
    m_stash.putBack();
    keepShownState(m_stash);
    return true;
}

} // namespace Engine
