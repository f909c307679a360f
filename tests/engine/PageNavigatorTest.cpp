// The page navigator: which drags start a transition to which neighbour, the displacement
// while dragging, the release animation on the fake clock, and where the two pages are
// composited.

#include "Support.h"

#include "widget-engine/Framebuffer.h"
#include "widget-engine/PageNavigator.h"

#include <fstream>
#include <string>

using namespace Engine;
using namespace EngineTest;

namespace {

// Feeds touches through the Gui to a PageNavigator on the home page and checks the transition that
// results. A touch followed by moves picks a neighbour from the relation table and sets the
// offset, and a release starts a fling towards one end. After that, prepare reads the fake clock,
// advances the fling and yields the rectangles of both pages, so an animation needs both clock
// steps and prepare calls to end. The last test runs the same path with real rendering and
// compares pixels and resident memory. The active and transition pages live in the Gui, so cases
// that share a fixture reset them between runs.
constexpr int16_t width = 480, height = 800;
constexpr int32_t swipeDuration = 300;

const Widget::Descriptor navigatorWidget { 0, 0, width, height, 0, 0, true, 0, 0, false, 0, 0, 0, 0,
                                           nullptr, nullptr, nullptr, false, 0, 0, 0, 0, 0, nullptr, "navigator" };

class Navigator : public GuiFixture {
protected:
    void SetUp() override
    {
        GuiFixture::SetUp();
        children[0] = &navigator;
        home.setChildren(children, 1);
        navigator.setRelations(relations, 3);
        gui.setActivePage(&home);
    }
    void TearDown() override
    {
        // A test may end in the middle of a drag. The reset ends that transition while the Gui and
        // the page members it refers to still exist.
        navigator.reset();
        GuiFixture::TearDown();
    }

    void point(int32_t phase, int32_t x, int32_t y) { gui.handleTouch(TouchPoint { x, y, phase, 0 }); }
    // Touch at (100, 400), then moves through the given points.
    void drag(std::initializer_list<std::pair<int, int>> moves)
    {
        // The touch at (100, 400) is the origin of the offsets: a move to x = 250 gives 150,
        // whatever points came before it. No release is sent, so the caller decides how the drag
        // ends.
        point(TouchPoint::Touch, 100, 400);
        for (const auto& [x, y] : moves)
            point(TouchPoint::Move, x, y);
    }
    // Composites until the animation ends, 20 ms a frame; the number of frames.
    int animate()
    {
        Rect a, b;
        bool bFirst = false;
        int frames = 0;
        // 100 frames are 2000 ms, far beyond the 300 ms of a full page. The limit keeps a fling
        // that never ends from hanging the test, and callers treat a result of 100 as a failure.
        while (navigator.isAnimating() && frames < 100) {
            FakeClock::now += 20;
            navigator.prepare(a, b, bFirst, 0);
            ++frames;
        }
        return frames;
    }

    Page home { pageDescriptor("home") };
    Page west { pageDescriptor("west") };
    Page south { pageDescriptor("south") };
    Page east { pageDescriptor("east") };
    PageNavigator navigator { PageNavigator::Descriptor { &navigatorWidget, swipeDuration } };
    Widget* children[1] {};
    // west lies west of home; home lies north of south (so south lies south of home); east
    // is named without a page.
    const PageRelation toWest { &home, &west, 1, 1, PageRelation::WestOf };
    // Names home as the second page, so the navigator has to read it in reverse: from home, an
    // upward drag finds south.
    const PageRelation fromSouth { &south, &home, 1, 1, PageRelation::NorthOf };
    const PageRelation toNowhere { &home, nullptr, 1, 1, PageRelation::EastOf };
    const PageRelation* relations[3] { &toWest, &fromSouth, &toNowhere };
};

TEST_F(Navigator, DecisiveDragsStartTheTransitionOfTheirDirection)
{
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> moves;
        int32_t direction;
        Page* other;
    };
    const Case cases[] = {
        { "26 right, 24 of vertical path", { { 100, 424 }, { 126, 424 } }, PageRelation::WestOf, &west },
        { "26 right, 25 of vertical path", { { 100, 425 }, { 126, 425 } }, PageRelation::Unrelated, nullptr },
        { "25 right", { { 125, 400 } }, PageRelation::Unrelated, nullptr },
        { "26 up: the page south comes in", { { 100, 374 } }, PageRelation::SouthOf, &south },
        { "26 down: nothing lies north", { { 100, 426 } }, PageRelation::Unrelated, nullptr },
        { "26 left: the east relation has no page", { { 74, 400 } }, PageRelation::Unrelated, nullptr },
    };
    for (const Case& c : cases) {
        // The release at the end of a case can leave a fling running; the reset ends it and clears
        // the transition page before the next touch.
        navigator.reset();
        point(TouchPoint::Touch, 100, 400);
        for (const auto& [x, y] : c.moves)
            point(TouchPoint::Move, x, y);
        // Checked before the release, while the transition is still held by the drag. More than 25
        // pixels along one axis are needed, with less than 25 across it: 26 with 24 starts, 26
        // with 25 does not.
        EXPECT_EQ(navigator.direction(), c.direction) << c.what;
        EXPECT_EQ(gui.transitionPage(), c.other) << c.what;
        point(TouchPoint::Release, c.moves.back().first, c.moves.back().second);
    }
    EXPECT_STREQ(PageNavigator::directionName(7), "UNKNOWN");
}

TEST_F(Navigator, TheOffsetFollowsTheFingerWithinOnePageAndADragBackEndsTheTransition)
{
    drag({ { 130, 400 }, { 250, 430 } });
    EXPECT_EQ(navigator.offsetX(), 150);
    EXPECT_EQ(navigator.offsetY(), 0) << "a horizontal transition keeps y";
    // 900 - 100 = 800 is limited to the page width of 480, and the move to 0 below, which would
    // give -100, is limited to 0.
    point(TouchPoint::Move, 900, 400);
    EXPECT_EQ(navigator.offsetX(), width);
    point(TouchPoint::Move, 0, 400);
    EXPECT_EQ(navigator.offsetX(), 0) << "not past the start";
    // At offset 0 there is nothing to animate, so the release ends the transition directly,
    // without a prepare call.
    point(TouchPoint::Release, 100, 400);
    EXPECT_EQ(navigator.direction(), PageRelation::Unrelated);
    EXPECT_EQ(gui.transitionPage(), nullptr);
    EXPECT_EQ(gui.activePage(), &home);
}

TEST_F(Navigator, AReleaseCompletesOrReturnsByTheNearerEndOrTheLastStep)
{
    struct Case {
        const char* what;
        int last;     // x of the last move
        int repeat;   // moves again to the same x: a last step of 0
        Page* result;
    };
    const Case cases[] = {
        { "60 % of the width, resting", 100 + 288, 1, &west },
        { "40 % of the width, resting", 100 + 192, 1, &home },
        { "40 %, last step to the right", 100 + 192, 0, &west },
    };
    for (const Case& c : cases) {
        // A completed case leaves west as the active page, and the relations used here start from
        // home.
        gui.setActivePage(&home);
        navigator.reset();
        // The last two moves are 10 pixels apart, which makes a last step to the right. That alone
        // completes the page at 192 of 480; repeating the point makes the step 0, and then the
        // nearer end decides.
        drag({ { 130, 400 }, { c.last - 10, 400 }, { c.last, 400 } });
        if (c.repeat)
            point(TouchPoint::Move, c.last, 400);
        point(TouchPoint::Release, c.last, 400);
        ASSERT_TRUE(navigator.isAnimating()) << c.what;
        const int frames = animate();
        EXPECT_LT(frames, 100) << c.what;
        EXPECT_EQ(gui.activePage(), c.result) << c.what;
        EXPECT_EQ(gui.transitionPage(), nullptr) << c.what;
        EXPECT_EQ(navigator.direction(), PageRelation::Unrelated) << c.what;
    }
}

TEST_F(Navigator, ACompletingAnimationRunsAtThePaceOfAPagePerDuration)
{
    drag({ { 130, 400 }, { 340, 400 }, { 340, 400 } }); // 240: half way, resting
    point(TouchPoint::Release, 340, 400);
    EXPECT_EQ(navigator.flingX(), -1) << "exactly half way returns";
    // Ends the returning fling of the first half, so that the second drag starts a transition of
    // its own.
    navigator.reset();
    drag({ { 130, 400 }, { 341, 400 }, { 341, 400 } });
    point(TouchPoint::Release, 341, 400);
    ASSERT_EQ(navigator.flingX(), 1);
    Rect a, b;
    bool bFirst = false;
    // The release moment composites where the finger left the page (the clock's millisecond
    // truncated).
    navigator.prepare(a, b, bFirst, 0);
    // 241 pixels are 150.6 ms at 480 pixels per 300 ms; cut to 150 ms they come back as 240
    // pixels.
    EXPECT_EQ(navigator.offsetX(), 240);
    EXPECT_TRUE(navigator.isAnimating()) << "a clock that did not move ends nothing";
    FakeClock::now += swipeDuration / 4;
    navigator.prepare(a, b, bFirst, 0);
    // 75 ms of 300 move the page by a quarter of its width, 120 pixels, to 360.
    EXPECT_EQ(navigator.offsetX(), 240 + width / 4);
}

TEST_F(Navigator, BothPagesAreCompositedBesideEachOther)
{
    drag({ { 130, 400 }, { 200, 400 } });
    Rect a, b;
    bool bFirst = false;
    navigator.prepare(a, b, bFirst, 0);
    // a is the active page, moved right by the drag, and b is the incoming west page, one width to
    // its left at -380. Turned upside down, both x values change sign, which puts b at 380.
    EXPECT_EQ(rectText(a), rectText(Rect { 100, 0, width, height }));
    EXPECT_EQ(rectText(b), rectText(Rect { 100 - width, 0, width, height }));
    EXPECT_TRUE(bFirst);
    navigator.prepare(a, b, bFirst, 2);
    EXPECT_EQ(rectText(a), rectText(Rect { -100, 0, width, height })) << "upside down";
    EXPECT_EQ(rectText(b), rectText(Rect { width - 100, 0, width, height }));
    EXPECT_EQ(gui.touchTarget(), &navigator);

    // The page that does not slide stays put and is drawn first.
    const PageRelation still { &home, &west, 0, 1, PageRelation::WestOf };
    const PageRelation* only[1] { &still };
    // The order matters: the reset comes first so that the release finds no transition to fling,
    // and the release ends the old touch so that the next drag begins with a new one.
    navigator.reset();
    navigator.setRelations(only, 1);
    point(TouchPoint::Release, 200, 400);
    drag({ { 130, 400 }, { 200, 400 } });
    navigator.prepare(a, b, bFirst, 0);
    EXPECT_EQ(rectText(a), rectText(Rect { 0, 0, width, height }));
    EXPECT_EQ(rectText(b), rectText(Rect { 100 - width, 0, width, height }));
    EXPECT_FALSE(bFirst);
}

TEST_F(Navigator, AFlingWithoutLengthOrDurationEndsWithoutDividingByZero)
{
    const Widget::Descriptor flat { 0, 0, 0, 0, 0, 0, true, 0, 0, false, 0, 0, 0, 0,
                                    nullptr, nullptr, nullptr, false, 0, 0, 0, 0, 0, nullptr, "flat" };
    PageNavigator empty { PageNavigator::Descriptor { &flat, 0 } };
    empty.setRelations(relations, 3);
    // Started directly, because a widget of no size could not be reached by a touch.
    empty.startTransition(PageRelation::WestOf);
    empty.setOffset(50, 0);
    EXPECT_EQ(empty.offsetX(), 0) << "a page of no width has no room";
    empty.fling();
    Rect a, b;
    bool bFirst = false;
    empty.prepare(a, b, bFirst, 0);
    EXPECT_FALSE(empty.isAnimating());
    EXPECT_EQ(gui.activePage(), &home);

    navigator.startTransition(PageRelation::WestOf);
    // The other zero divisor: the width is real and only the duration is 0. The offset of 300 lies
    // past the half, so the fling has a distance to cover in no time.
    PageNavigator instant { PageNavigator::Descriptor { &navigatorWidget, 0 } };
    instant.setRelations(relations, 3);
    instant.startTransition(PageRelation::WestOf);
    instant.setOffset(300, 0);
    instant.fling();
    instant.prepare(a, b, bFirst, 0);
    instant.prepare(a, b, bFirst, 0);
    EXPECT_FALSE(instant.isAnimating());
}

} // namespace

namespace {

// The process's anonymous memory that is resident, in KiB.
long anonymousKiB()
{
    std::ifstream rollup("/proc/self/smaps_rollup");
    for (std::string line; std::getline(rollup, line);)
        if (line.rfind("Anonymous:", 0) == 0)
            return std::stol(line.substr(10));
    ADD_FAILURE() << "no Anonymous line in /proc/self/smaps_rollup";
    return 0;
}

} // namespace

// A slide draws both pages on surfaces of a screen each; once it is over they go back to the
// system, and the next slide composites both pages whole again on new ones, as the first did.
TEST_F(Navigator, TheSurfacesOfASlideGoBackWhenItEndsAndTheNextSlideDrawsOnNewOnes)
{
    // The vector writes its zeros at once, so the screen's own memory is resident before the
    // baseline is read.
    std::vector<uint32_t> screen(size_t(width) * height);
    Framebuffer<unsigned int> fb(width, height, 8, screen.data());
    gui.setPainter(&fb);
    // A green page west of home, the width of the drag on the screen while it slides in.
    Page green { Page::Descriptor { 0xff20a040, 1, 1, 0, 0, "green", "green" } };
    const PageRelation toGreen { &home, &green, 1, 1, PageRelation::WestOf };
    const PageRelation* only[1] { &toGreen };
    navigator.setRelations(only, 1);
    auto frame = [&] {
        gui.render(false);
        gui.composite();
        // The comparison runs only where the fixture has a frame check; the pixel and memory
        // checks below do not depend on it.
        if (frameCheck) {
            const FrameCheck::Result result = frameCheck->check(fb);
            EXPECT_FALSE(result.frameDiffers) << result.frameRecord;
        }
    };
    // Draws home once before measuring, so that memory taken by the first frame counts as part of
    // the baseline.
    frame();
    // 480 * 800 pixels of 4 bytes are 1500 KiB, so a slide must add at least 3000 KiB. The
    // baseline is read once for all three slides, so surfaces left behind would add up.
    const long surfaceKiB = long(screen.size() * sizeof(uint32_t) / 1024);
    const long before = anonymousKiB();
    for (int slide = 0; slide < 3; ++slide) {
        SCOPED_TRACE("slide " + std::to_string(slide));
        // The repeated point makes the last step 0, and 100 of 480 pixels is less than half, so
        // the release returns to home.
        drag({ { 130, 400 }, { 200, 400 }, { 200, 400 } });
        frame();
        ASSERT_EQ(gui.transitionPage(), &green);
        EXPECT_GE(anonymousKiB() - before, 2 * surfaceKiB) << "both pages on surfaces of their own";
        // At offset 100 the green page covers columns 0 to 99 and home starts at 100; the two
        // pixels sit on either side of that seam.
        EXPECT_EQ(screen[150 * width + 99], 0xff20a040u) << "the green page slid in by the drag";
        EXPECT_EQ(screen[150 * width + 100], 0xff000000u) << "the home page beside it";
        point(TouchPoint::Release, 200, 400);
        for (int frames = 0; navigator.isAnimating() && frames < 100; ++frames) {
            FakeClock::now += 20;
            frame();
        }
        ASSERT_FALSE(navigator.isAnimating());
        ASSERT_EQ(gui.transitionPage(), nullptr);
        ASSERT_EQ(gui.activePage(), &home) << "a short drag returns";
        // One more frame without a transition, so that the memory and the pixel below are those of
        // the settled page.
        frame();
#if !defined(__SANITIZE_ADDRESS__)
        // The address sanitizer keeps the shadow of unmapped memory: only a plain build shows
        // the surfaces leave.
        EXPECT_LT(anonymousKiB() - before, surfaceKiB / 2) << "the slide's surfaces are gone";
#endif
        EXPECT_EQ(screen[150 * width + 50], 0xff000000u) << "the home page alone";
    }
    // The local relation, table and framebuffer end with this body, while the fixture's navigator
    // and Gui live on into TearDown, so they are pointed back at the fixture's own objects.
    navigator.setRelations(relations, 3);
    gui.setPainter(&painter);
}

