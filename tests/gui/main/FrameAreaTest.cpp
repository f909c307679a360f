// What a frame repaints. The program flips between display buffers and repaints into each only
// what changed since it was drawn; on the generated main page with its overlays, such frames
// must show exactly what a full repaint shows (the frame check's), frame after frame, also when a
// refresh cycle leaves nothing to draw, and a value change must dirty only the widgets that show
// it.

#include "FrameArea.h"
#include "ModelFixture.h"

#include "gen/Pages_gen.h"

#include "widget-engine/FrameCheck.h"
#include "widget-engine/GuiManager.h"
#include "widget-engine/Page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

using Engine::Areas;
using Engine::Rect;

const Rect wholeScreen { 0, 0, 240, 400 };

Areas areasOf(std::initializer_list<Rect> rects)
{
    Areas areas;
    for (const Rect& r : rects)
        areas.add(r);
    return areas;
}

std::string text(const Areas& areas)
{
    std::string out;
    for (const Rect& r : areas)
        out += std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
            std::to_string(r.height) + " ";
    return out;
}

int64_t pixelsOf(const Areas& areas)
{
    int64_t pixels = 0;
    for (const Rect& r : areas)
        pixels += int64_t(r.width) * r.height;
    return pixels;
}

TEST(FrameAreaRules, AreasApartStayApartAndOverlappingOnesJoin)
{
    struct Case {
        const char* what;
        std::vector<Rect> added;
        std::string areas;
    };
    const Case cases[] = {
        { "two apart", { { 0, 32, 240, 2 }, { 0, 367, 240, 2 } }, "0,32 240x2 0,367 240x2 " },
        { "overlapping", { { 10, 10, 20, 20 }, { 20, 20, 20, 20 } }, "10,10 30x30 " },
        { "touching edges stay apart", { { 0, 0, 10, 10 }, { 10, 0, 10, 10 } }, "0,0 10x10 10,0 10x10 " },
        { "a join that reaches a third takes it in", { { 0, 0, 10, 10 }, { 30, 0, 10, 10 }, { 5, 5, 30, 2 } },
          "0,0 40x10 " },
        { "empty adds nothing", { { 5, 5, 0, 9 }, {} }, "" },
        // Full: the ninth joins the one it grows least, here its neighbour on the same row.
        { "full",
          { { 0, 0, 4, 4 }, { 10, 0, 4, 4 }, { 20, 0, 4, 4 }, { 30, 0, 4, 4 }, { 0, 100, 4, 4 }, { 10, 100, 4, 4 },
            { 20, 100, 4, 4 }, { 30, 100, 4, 4 }, { 36, 100, 4, 4 } },
          "0,0 4x4 10,0 4x4 20,0 4x4 30,0 4x4 0,100 4x4 10,100 4x4 20,100 4x4 30,100 10x4 " },
    };
    for (const Case& c : cases) {
        Areas areas;
        for (const Rect& r : c.added)
            areas.add(r);
        EXPECT_EQ(text(areas), c.areas) << c.what;
    }
}

TEST(FrameAreaRules, EachBufferGetsWhatChangedSinceItWasDrawn)
{
    const Rect a { 10, 10, 20, 20 }, b { 100, 200, 10, 10 }, none {};
    FrameArea two(2);
    EXPECT_EQ(two.next(a, wholeScreen), wholeScreen) << "the first frame is whole";
    EXPECT_EQ(two.next(a, wholeScreen), wholeScreen) << "and so is the other buffer's first";
    EXPECT_EQ(text(two.next(b, wholeScreen)), text(areasOf({ b, a }))) << "b and, apart, the a the other buffer lacks";
    EXPECT_EQ(two.next(none, wholeScreen), b) << "nothing new: only what the buffer lacks";
    EXPECT_EQ(two.next(none, wholeScreen), none);
    two.requestWhole();
    EXPECT_EQ(two.next(a, wholeScreen), wholeScreen);
    EXPECT_EQ(two.next(none, wholeScreen), wholeScreen);
    EXPECT_EQ(two.next(none, wholeScreen), none);

    FrameArea three(3);
    three.next(none, wholeScreen);
    three.next(none, wholeScreen);
    three.next(none, wholeScreen);
    EXPECT_EQ(three.next(a, wholeScreen), a);
    EXPECT_EQ(three.next(none, wholeScreen), a);
    EXPECT_EQ(three.next(none, wholeScreen), a) << "three buffers: a frame lacks the two drawn before it";
    EXPECT_EQ(three.next(none, wholeScreen), none);

    // A swipe composites the whole screen from pages that repaint only what changed on them;
    // the buffers then hold composites, so the frame after it and the other buffer's are whole.
    FrameArea swiping(2);
    swiping.next(none, wholeScreen);
    swiping.next(none, wholeScreen);
    EXPECT_EQ(swiping.duringTransition(a, wholeScreen, false), a);
    EXPECT_EQ(swiping.duringTransition(none, wholeScreen, false), none);
    EXPECT_EQ(swiping.duringTransition(none, wholeScreen, true), wholeScreen) << "a whole repaint asked for";
    EXPECT_EQ(swiping.next(none, wholeScreen), wholeScreen);
    EXPECT_EQ(swiping.next(none, wholeScreen), wholeScreen);
    EXPECT_EQ(swiping.next(none, wholeScreen), none);

    FrameArea one(1);
    one.next(none, wholeScreen);
    EXPECT_EQ(one.next(b, wholeScreen), b) << "a single buffer lacks nothing";
    EXPECT_EQ(one.next(Rect { -5, -5, 20, 20 }, wholeScreen), (Rect { 0, 0, 15, 15 })) << "cut to the screen";
}

class FrameAreaPages : public ModelFixture {
protected:
    // One refresh cycle and, when it leaves something to repaint, the frame the program draws
    // into the next of two buffers; then what the display shows against a full repaint.
    void frame()
    {
        clockNow += 20;
        if (manager().processEvents()) {
            painter.setBuffer(buffers[index].data());
            manager().render(manager().transitionPage() ? area.duringTransition(manager().dirtyArea(), wholeScreen, false)
                                                        : area.next(manager().dirtyAreas(), wholeScreen));
            manager().composite();
            index ^= 1;
        }
        const Engine::FrameCheck::Result result = check.check(painter);
        ASSERT_TRUE(result.checked) << "after " << step;
        ASSERT_FALSE(result.frameDiffers) << "after " << step << ": " << result.frameRecord;
    }

    std::vector<std::vector<uint32_t>> buffers { 2, std::vector<uint32_t>(240 * 400) };
    int index { 0 };
    FrameArea area { 2 };
    Engine::FrameCheck check { manager() };
    std::string step { "start" };
};

TEST_F(FrameAreaPages, FramesThatRepaintWhatChangedShowWhatAFullRepaintShows)
{
    for (const char* value : { "GuiDesignIsNightStyle=1", "CamState=1", "SimpleQXW=0", "FuncQXW=0", "DisplayMain=1",
                               "DisplayBottomLeft=2", "DisplayBottomRight=3", "DisplayMainCutOut=0",
                               "CamTStopString=T2.8", "CamFocalLength=50", "CamFocusDistanceMeter=2.5",
                               "EditEnumIsVisible_Local=0", "ScreenSaverActive=0" })
        set(value);
    manager().setActivePage(&Home_QXW::page);
    frame();
    frame();
    // Each step changes what a user could change between two frames; two frames follow it, so
    // that both buffers are checked.
    const std::vector<std::vector<std::string>> steps = {
        { "CamFocusDistanceMeter=3.125" },
        { "CamFocusDistanceMeter=12.5", "CamFocalLength=135" },
        { "DisplayMainCutOut=2" },
        { "DisplayMainCutOut=1", "GuiRotate=1" },
        { "GuiRotate=0" },
        { "DisplayMain=2", "DisplayBottomLeft=1" },
        { "FocusMotorCalActive=1", "FocusCalFlash=1", "IrisMotorCalRequest=1" },
        { "FocusCalFlash=0" },
        { "FocusMotorCalActive=0", "IrisMotorCalRequest=0" },
        { "GuiDesignIsNightStyle=0" },
        { "CamState=5", "CamFocusDistanceMeter=-2" },
        { "EditVariable_Local=53", "EditEnumIsVisible_Local=1" },
        { "CamFocusDistanceMeter=0.8" },
        { "EditEnumIsVisible_Local=0" },
        { "SimpleQXW=1" },
        { "SimpleQXW=0", "GuiDesignIsNightStyle=1" },
    };
    for (const auto& changes : steps) {
        step.clear();
        for (const std::string& change : changes) {
            set(change);
            step += change + " ";
        }
        if (changes.front() == "EditVariable_Local=53")
            manager().postEvent(GuiEvents::Event_EditEnumShow_Internal);
        frame();
        frame();
    }
}

TEST_F(FrameAreaPages, ASwipeShowsWhatAFullRepaintShowsWhileThePagesRepaintOnlyWhatChanged)
{
    for (const char* value : { "GuiDesignIsNightStyle=1", "CamState=1", "CamDataAvailable=1", "DisplayMain=1",
                               "CamFocusDistanceMeter=2.5", "EditEnumIsVisible_Local=0", "ScreenSaverActive=0" })
        set(value);
    manager().setActivePage(&Home_QXW::page);
    frame();
    frame();
    // The page came unasked: the finger comes once it can have been seen.
    clockNow += Engine::GuiManager::inputSettleMs;
    frame();
    // The finger drags the main page towards the camera page, a value changing on the way.
    touch(Engine::TouchPoint::Touch, 20, 200);
    for (int x = 60; x < 160; x += 20) {
        step = "drag to " + std::to_string(x);
        touch(Engine::TouchPoint::Move, x, 200);
        if (x == 100)
            set("CamFocusDistanceMeter=7.5");
        frame();
        ASSERT_NE(manager().transitionPage(), nullptr) << step;
    }
    // Back where it began and let go between two frames: the last slide must not stay.
    touch(Engine::TouchPoint::Move, 20, 200);
    touch(Engine::TouchPoint::Release, 20, 200);
    step = "back at the start";
    frame();
    frame();
}

TEST_F(FrameAreaPages, TwoChangesFarApartRepaintOnlyWhatTheyCover)
{
    for (const char* value : { "GuiDesignIsNightStyle=1", "CamState=1", "DisplayMain=1", "CamFocusDistanceMeter=2.5",
                               "EditEnumIsVisible_Local=0", "ScreenSaverActive=0" })
        set(value);
    manager().setActivePage(&Home_QXW::page);
    frame();
    frame();
    // Both buffers drawn since the page came: each lacks only the other's change.
    set("CamState=8");
    frame();
    set("CamState=1");
    frame();
    // Recording to playback: the rules at the top and at the bottom of the page and the camera's
    // state badge change, nothing between them. Every pixel the frame draws leaves the mark.
    set("CamState=8");
    step = "CamState=8";
    clockNow += 20;
    ASSERT_TRUE(manager().processEvents());
    constexpr uint32_t mark = 0xff123456;
    std::vector<uint32_t>& back = buffers[index];
    const std::vector<uint32_t> before = back;
    std::fill(back.begin(), back.end(), mark);
    painter.setBuffer(back.data());
    const Areas areas = area.next(manager().dirtyAreas(), wholeScreen);
    manager().render(areas);
    index ^= 1;
    int64_t drawn = 0;
    for (size_t i = 0; i < back.size(); ++i) {
        if (back[i] != mark)
            ++drawn;
        else
            back[i] = before[i];
    }
    const Rect box = areas.bounds();
    EXPECT_GT(areas.count(), 1) << text(areas);
    EXPECT_EQ(drawn, pixelsOf(areas)) << text(areas);
    EXPECT_LT(4 * drawn, int64_t(box.width) * box.height) << "drawn " << drawn << " in " << text(areas);
    // Drawn as they are, and the other buffer too.
    const Engine::FrameCheck::Result result = check.check(painter);
    EXPECT_FALSE(result.frameDiffers) << result.frameRecord;
    frame();
}

TEST_F(FrameAreaPages, AValueChangeDirtiesOnlyTheWidgetsThatShowIt)
{
    for (const char* value : { "DisplayMain=1", "DisplayBottomLeft=2", "DisplayBottomRight=3", "DisplayMainCutOut=0",
                               "CamFocusDistanceMeter=2.5", "CamFocalLength=50", "EditEnumIsVisible_Local=0" })
        set(value);
    manager().setActivePage(&Home_QXW::page);
    cycles();
    manager().render(wholeScreen);
    EXPECT_EQ(manager().dirtyArea(), Rect {}) << "a drawn page is clean";

    // A refresh cycle that draws nothing, so that its dirty area stays to be looked at.
    set("CamFocusDistanceMeter=3.5");
    clockNow += 20;
    manager().processEvents();
    const Rect dirty = manager().dirtyArea();
    EXPECT_FALSE(dirty.isEmpty());
    // The focus distance is the main value in the centre column's value block.
    EXPECT_GE(dirty.x, 44);
    EXPECT_LE(dirty.x + dirty.width, 172);
    EXPECT_LT(dirty.width * dirty.height, 240 * 400 / 4) << dirty.x << "," << dirty.y << " " << dirty.width << "x"
                                                         << dirty.height;
}

} // namespace
