#pragma once

// The single object that runs the GUI: the active page, the overlay pages, the global
// behaviours, the page history, the event and reaction rings, touch and swipe recognition and
// the refresh cycle. Everything runs on the GUI program's one thread.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "widget-engine/DrawStash.h"
#include "widget-engine/EventQueue.h"
#include "widget-engine/Object.h"
#include "widget-engine/Painter.h"
#include "widget-engine/Reactable.h"
#include "widget-engine/Variables.h"

namespace Engine {

class BehaviorContainer;
class Page;
class Widget;

// Told the new page after every page entry.
class PageListener {
public:
    virtual void pageEntered(Page* page) = 0;

protected:
    ~PageListener() = default;
};

// Where the two off-screen pages of a transition go on the screen.
class PrepareCompositing {
public:
    virtual void prepare(Rect& positionA, Rect& positionB, bool& bFirst, int rotation) = 0;

protected:
    ~PrepareCompositing() = default;
};

// What the GUI manager asks of the overlapping menu that registered itself: while its host
// page is active it sees events and touches before the page does.
class MenuRouter {
public:
    virtual Page* hostPage() const = 0;
    // True when a menu page took the event.
    virtual bool handleEvent(uint32_t eventId, ReactionQueue& queue) = 0;
    virtual Widget* findTouchTarget(const TouchPoint& point) = 0;
    virtual bool hasDirtyPages() const = 0;
    virtual Rect dirtyArea() const = 0;
    virtual void restoreLevel() = 0;

protected:
    ~MenuRouter() = default;
};

class GuiManager final : public Observer {
public:
    // Refresh-cycle events beyond this number (or beyond those queued when the cycle began, where
    // they are more) are fatal: the GUI design loops.
    static constexpr uint32_t maxEventsPerCycle = 1000;
    static constexpr int32_t swipeTimeMs = 500;
    // A release within this squared distance of the touch start is a tap.
    static constexpr int32_t tapDistanceSquared = 99;
    // A key pressed this soon after a page came in that the user did not ask for was pressed
    // before the user could have seen that page: it was meant for the page before. No one reads
    // what the display shows in less either: an input made this soon after something came on
    // the screen unasked, or the same key again after the key that brought it, was aimed at what
    // was there before.
    static constexpr uint32_t inputSettleMs = 250;
    // A second tap this near the one that brought what the screen shows is the same tap again.
    static constexpr int32_t samePlaceDistanceSquared = 24 * 24;

    struct TouchState {
        int32_t startX { 0 };
        int32_t startY { 0 };
        int32_t lastX { 0 };
        int32_t lastY { 0 };
        int32_t deltaX { 0 };
        int32_t deltaY { 0 };
        int32_t pathX { 0 };
        int32_t pathY { 0 };
        bool pressed { false };
        uint32_t pressTime { 0 };
        // The page the touch began on, and its entry: a release on another page is no tap.
        const Page* page { nullptr };
        uint32_t pageEntry { 0 };
        // Put down before the screen showed what it shows: it reaches nothing.
        bool unseen { false };
    };

    static GuiManager& instance();

    GuiManager(uint32_t historyLimit, uint32_t eventCapacity, uint32_t reactionCapacity);
    ~GuiManager();
    GuiManager(const GuiManager&) = delete;
    GuiManager& operator=(const GuiManager&) = delete;

    // The program's model start-up (run by initModel) and synchronisation (first step of
    // every refresh cycle).
    void setModelHooks(std::function<int()> initModel, std::function<void()> syncModel);
    // Runs the model start-up, then allows posting; returns the start-up's result.
    int initModel();
    bool isBlocked() const { return m_blocked; }

    void setPainter(Painter* painter) { m_mainPainter = painter; }
    Painter* painter() const { return m_mainPainter; }
    void setPageListener(PageListener* listener) { m_pageListener = listener; }
    void setRotation(int degrees);
    void setPageNameVariable(StringVariable* variable) { m_pageNameVariable = variable; }
    void setRotationVariable(ScalarVariable<int>* variable) { m_rotationVariable = variable; }
    void setObservedValues(const ValueProvider<float>* a, const ValueProvider<float>* b,
                           std::function<void(float, float)> callback);
    void setDrawOutlines(bool on) { m_drawOutlines = on; }
    bool drawsOutlines() const { return m_drawOutlines; }

    // False while blocked; a full ring grows (logged), so nothing posted is lost.
    bool postEvent(uint32_t eventId);
    bool enqueueEvent(uint32_t eventId);
    // A key or joystick event of the user's, key naming the physical key (0 for none) whose
    // release pairs with its press. It acts on the page the user meant or on none: a key that
    // comes while a page the user did not ask for is coming in, or within inputSettleMs after,
    // reaches the overlays and behaviours but not that page, and neither does its release.
    bool postInput(uint32_t eventId, uint32_t key = 0, bool press = true);
    // The same, made by the user at atMs (the engine's clock), which may have been before the
    // screen showed what it shows now: an input acts only on what was shown when it was made.
    // One made before a page, an overlay or one of its layers (an editor, a question) that is
    // on the screen now was first shown reaches the behaviours alone, and so does one made within
    // inputSettleMs after that screen was first shown when the program brought it, or when it is
    // the key (the tap) that brought it, again; a release goes where its press went. keyEvent is
    // the key's own event, which the log names (eventId where 0).
    bool postInput(uint32_t eventId, uint32_t key, bool press, uint32_t atMs, uint32_t keyEvent = 0);
    uint32_t queuedEventCount() const { return m_events.count(); }

    void setOverlayPages(Page* const* pages, uint32_t count);
    Page* const* overlayPages() const { return m_overlayPages; }
    uint32_t overlayPageCount() const { return m_overlayPageCount; }
    void setBehaviorContainers(BehaviorContainer* const* containers, uint32_t count);
    void setActivePage(Page* page);
    Page* activePage() const { return m_activePage; }
    void navigateTo(Page* page);
    bool goBack();
    void clearHistory() { m_history.clear(); }
    const std::vector<Page*>& history() const { return m_history; }
    Page* modalPage() const;
    void setTransitionPage(Page* page);
    Page* transitionPage() const { return m_transitionPage; }
    void setCompositor(PrepareCompositing* compositor) { m_compositor = compositor; }
    // The overlapping menu registers itself on construction and leaves on destruction.
    void setMenu(MenuRouter* menu) { m_menu = menu; }
    void unregisterMenu(MenuRouter* menu);
    void reset();
    // Milliseconds since the previous call.
    uint32_t elapsed();

    void update() override;

    // One refresh cycle; true when something must be repainted.
    bool processEvents();
    // The queued events, in order (not from within their own dispatch).
    void dispatchQueued();
    void dispatchEvent(uint32_t eventId);
    void runReactions();
    ReactionQueue& reactionQueue() { return m_reactions; }
    void enterPage(Page* page);
    void leavePage(Page* page);

    bool handleTouch(const TouchPoint& point);
    // A touch point made at atMs: a finger put down before the screen showed what it shows now
    // reaches nothing until it is lifted.
    bool handleTouch(const TouchPoint& point, uint32_t atMs);
    Widget* findTouchTarget(const TouchPoint& point);
    const TouchState& touchState() const { return m_touch; }
    Widget* touchTarget() const { return m_touchTarget; }

    void render(bool clip);
    // Renders with the painter clipped to the areas (no clip where one covers the screen): the
    // widgets that reach into one are drawn, once, their pixels only there. What a frame must
    // repaint is dirtyAreas() and whatever the buffer drawn into is missing.
    void render(const Areas& areas);
    // The box around the active page's and the overlay pages' dirty areas.
    Rect dirtyArea() const;
    // Those dirty areas, each kept apart from the others it does not overlap.
    Areas dirtyAreas() const;
    void drawPages(Page* page, Painter& painter, bool withOverlays, bool clip);
    void composite();
    // The frame drawn last is on the display now: what it shows, the user can see from now on.
    // True when that is another screen than the frame before showed.
    bool frameShown();
    // What the screen shows, as far as an input can act on it: "page + overlay(layer layer) ...".
    std::string screenText() const;
    // When the screen shown takes any input of the user's again, as a user who looks first
    // makes it; now where it holds none.
    uint32_t inputsTakenFromMs() const;
    // The display showed something else than the pages (the screen saver, a test pattern): what
    // they show is new to the user at their next frame.
    void pagesHidden() { m_shownScreen = 0; }

    // Where the latest composite put the two pages of the transition.
    struct Composite {
        Rect positionA;
        Rect positionB;
        bool bFirst { false };
    };
    const Composite& lastComposite() const { return m_composite; }
    // Repaints what the latest frame (render, then composite) showed, whole, into painter (of
    // the main painter's size and rotation), leaving no trace: every page, widget, variable,
    // queue and the trace are as they were before. A draw moves animations on (a flicked strip
    // slides by its velocity), so while frame starts are kept the repaint starts from the state
    // the frame started from, unless a refresh cycle ran since. False, with nothing drawn, when
    // the frame shows no page or its composite ended the transition (the pages moved on since).
    bool repaintShown(Painter& painter);
    // While on, each frame keeps what its pages were before it drew (the frame check's).
    void keepFrameStarts(bool on) { m_keepFrameStarts = on; }
    // Frames rendered so far (not counting the frame check's repaints).
    uint64_t framesRendered() const { return m_framesRendered; }

    // Told every event queued and every touch point handled (the frame check keeps the last ones).
    std::function<void(uint32_t eventId)> onEventQueued;
    std::function<void(const TouchPoint& point)> onTouch;

private:
    enum class Origin : uint8_t { Program, User, Key };
    struct QueuedEvent {
        uint32_t id { 0 };
        // When it was posted, or made: an input of the user's.
        uint32_t postedMs { 0 };
        uint32_t key { 0 };
        Origin origin { Origin::Program };
        bool press { true };
        // The key's own event (a key may post another before it).
        uint32_t keyEvent { 0 };
        // The user's input it came of: a key's or the joystick's (inputOf), or tapInput.
        uint32_t input { 0 };
        // A consequence of an input kept from the screen (a behaviour's event for a key): kept too.
        bool kept { false };
        // Posted by a question that closed itself in answering: the answer, which goes to the page
        // that raised the question (at that page entry), whatever layer came over it since.
        bool answer { false };
        const Page* askedBy { nullptr };
        uint32_t askedEntry { 0 };
    };
    // The page shown (and its entry) when a question or message box came into view.
    struct Asker {
        const Page* page { nullptr };
        uint32_t entry { 0 };
    };
    // What brought the changes of the screen since it was last shown: the program, keys (with
    // their own event, for the log) or taps.
    struct Raise {
        bool byProgram { false };
        // A question or message box came into view: every input of its first moments is kept.
        bool asks { false };
        // Something came into view (a page, an overlay, a layer), not only went: what only
        // hides leaves nothing new to read, and the hold of what is still shown goes on.
        bool showsNew { false };
        std::vector<std::pair<uint32_t, uint32_t>> keys;
        std::vector<std::pair<int32_t, int32_t>> taps;
    };
    static constexpr uint32_t tapInput = 0xffffffffu;
    // One key's presses, or one joystick event's, are the same input.
    static uint32_t inputOf(const QueuedEvent& event) { return event.key != 0 ? event.key : event.id | 0x80000000u; }

    bool enqueue(const QueuedEvent& event);
    // Whether an input of the user's is to wait behind the consequences of those before it: a
    // new press (or joystick event) while some are queued, and what follows a press that waits.
    bool waitsBehindConsequences(const QueuedEvent& event);
    void dispatch(uint32_t eventId, bool toPage, bool toScreen = true, const QueuedEvent* answer = nullptr);
    // What no modal layer holds: the menu and the active page (when toPage), the overlays shown.
    void dispatchBelowModal(uint32_t eventId, bool toPage);
    // The question or message box (a layer or page that asks) a reaction's owner lies in, or null.
    static const Object* askingLayerOf(const Reaction& reaction);
    bool touchStep(const TouchPoint& point, uint32_t atMs);
    // Whether the active page is to see this key of the user's.
    bool keyReachesPage(const QueuedEvent& event);
    // Whether what the screen shows now, its pages and their layers, was on the display at atMs.
    // Always true while no frame of the painter drawn on was shown (no display).
    bool shownAt(uint32_t atMs) const;
    // What the screen shows, as far as an input can act on it: the pages, the overlay pages and
    // their layers (their children) that are visible.
    uint64_t screenState() const;
    // Whether an input of the user's acts on the screen (not only on the behaviours).
    bool inputReachesScreen(const QueuedEvent& event);
    // Why an input made at atMs (a tap: at x, y) does not act on the screen shown, or nullptr.
    const char* keptBecause(uint32_t atMs, uint32_t input, int32_t x = 0, int32_t y = 0) const;
    // Notes what brought a change of the screen since the last look: the cause of now. What is
    // shown changes only where the count of shown changes moves: an idle frame hashes nothing.
    void noteScreenChange()
    {
        if (!m_looked || Object::shownChanges() != m_knownChanges)
            lookAtScreen();
    }
    void lookAtScreen();
    // The pages shown and the shown layers of the overlay pages, in the order of their addresses.
    std::vector<const Object*> shownParts() const;
    // When an input was made: a time that has not come yet (a clock of another kind) is now.
    uint32_t inputTime(uint32_t atMs) const;
    bool menuOwnsActivePage() const;
    // The page a touch reaches now: the modal overlay while one is shown, else the active page.
    const Page* touchedPage() const;
    // Queues an end of the finger's touch (its release, tap or swipe), remembering where the
    // touch began.
    void enqueueFingerEnd(uint32_t eventId);
    // True for the finger's end whose touch began on another page than the one shown now: it
    // is not delivered. Ends posted otherwise (by a reaction, a test) always are.
    bool endsTouchOfAnotherPage(uint32_t eventId);
    void runPageEvent(Page* page, uint32_t eventId);
    [[noreturn]] void stopRunawayCycle();
    void postSwipe(int32_t x, int32_t y);
    void drawWidgetOutlines(Painter& painter);
    // How many of the layers (the active page, then the overlay pages) an opaque widget of a
    // higher one hides within area: those are not seen and need not be drawn.
    uint32_t hiddenLayers(const Rect& area) const;
    void compositeAt(const Composite& at);
    void keepShownState(DrawStash& stash);
    void releaseCompositing();

    Page* m_activePage { nullptr };
    Page* m_transitionPage { nullptr };
    Page* const* m_overlayPages { nullptr };
    uint32_t m_overlayPageCount { 0 };
    BehaviorContainer* const* m_behaviorContainers { nullptr };
    uint32_t m_behaviorContainerCount { 0 };
    PageListener* m_pageListener { nullptr };
    Painter* m_mainPainter { nullptr };
    std::unique_ptr<Painter> m_compositingPainterA;
    std::unique_ptr<Painter> m_compositingPainterB;
    StringVariable* m_pageNameVariable { nullptr };
    ScalarVariable<int>* m_rotationVariable { nullptr };
    const ValueProvider<float>* m_observedValueA { nullptr };
    const ValueProvider<float>* m_observedValueB { nullptr };
    std::function<void(float, float)> m_observedCallback;
    std::function<int()> m_initModel;
    std::function<void()> m_syncModel;
    bool m_blocked { true };
    bool m_drawOutlines { false };
    uint32_t m_historyLimit;
    std::vector<Page*> m_history;
    PrepareCompositing* m_compositor { nullptr };
    MenuRouter* m_menu { nullptr };
    EventQueue<QueuedEvent> m_events;
    // Events queued that a user's input posted (its consequences, such as an overlay opening):
    // a later input waits behind them, so it meets the screen its predecessor made.
    uint32_t m_queuedConsequences { 0 };
    // Keys whose press (made at the time held) waits behind consequences: their further events
    // wait too.
    std::map<uint32_t, uint32_t> m_keysWaiting;
    // What the event being handled came from: events posted meanwhile, and page changes, are the
    // user's when it was.
    Origin m_cause { Origin::Program };
    // The user's input the event being handled came of (QueuedEvent::input), and its key's event.
    uint32_t m_causeInput { 0 };
    // The input being handled was kept from the screen: what it posts is kept too.
    bool m_causeKept { false };
    uint32_t m_causeKeyEvent { 0 };
    // The screen as the last look saw it, what brought its changes since the frame shown last,
    // and what brought the screen that frame showed.
    uint64_t m_knownScreen { 0 };
    // The count of shown changes (Object::shownChanges) the last look saw.
    uint32_t m_knownChanges { 0 };
    bool m_looked { false };
    // Whether the known screen shows a question or message box (a layer or page that asks).
    bool m_knownAsks { false };
    // What the known screen shows: the pages, their entry and the shown layers of the overlays.
    std::vector<const Object*> m_knownParts;
    uint32_t m_knownEntries { 0 };
    Raise m_raised;
    Raise m_shownRaise;
    uint32_t m_pageSinceMs { 0 };
    bool m_pageUnasked { false };
    // Keys whose press the page did not see: it does not see their release either.
    std::set<uint32_t> m_keysKeptFromPage;
    // What the screen showed since when: the state of the frame last shown and when the display
    // first showed it; the painter of that frame.
    uint64_t m_shownScreen { 0 };
    uint32_t m_screenShownMs { 0 };
    const Painter* m_shownPainter { nullptr };
    // Per key: when its latest press was made and whether it reached the screen; its release
    // (and the further events of the same press) go the same way.
    struct KeyPress {
        uint32_t atMs;
        bool onScreen;
    };
    std::map<uint32_t, KeyPress> m_keyPresses;
    ReactionQueue m_reactions;
    // The question whose reaction runs now (its events are its answers once it has closed), and
    // who raised each question shown: recorded as it comes into view.
    const Object* m_reactingLayer { nullptr };
    std::map<const Object*, Asker> m_askers;
    uint32_t m_lastTime;
    TouchState m_touch;
    Widget* m_touchTarget { nullptr };
    // The instant the latest frame was drawn at, and where its composite placed the pages.
    uint32_t m_frameTime { 0 };
    Composite m_composite;
    bool m_compositeMovedOn { false };
    // What repaintShown draws a transition's pages into, and what it keeps aside.
    std::unique_ptr<Painter> m_repaintPainterA;
    std::unique_ptr<Painter> m_repaintPainterB;
    DrawStash m_stash;
    bool m_keepFrameStarts { false };
    bool m_frameStartKept { false };
    uint64_t m_framesRendered { 0 };
    bool m_dispatching { false };
    DrawStash m_frameStart;
    // Counts page entries, so that a page left and entered again is another page to a touch.
    uint32_t m_pageEntries { 0 };
    // The finger's queued ends, oldest first, with the page their touch began on.
    struct FingerEnd {
        uint32_t eventId;
        const Page* page;
        uint32_t pageEntry;
    };
    std::vector<FingerEnd> m_fingerEnds;
};

} // namespace Engine
