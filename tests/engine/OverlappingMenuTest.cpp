// The overlapping menu: which page holds the reactions at each level, opening, closing and
// collapsing the cascade, where each page is drawn during and after a slide, and a menu
// without room for its strips.

#include "Support.h"

#include "widget-engine/EventMatcher.h"
#include "widget-engine/OverlappingMenu.h"

using namespace Engine;
using namespace EngineTest;

namespace {

// Drives an OverlappingMenu inside a host page and checks its cascade from outside, through its
// level, its page lists, the page offsets and the draws. Tests start from openCascade, act through
// the menu's own calls, then move FakeClock::now and draw, because a slide follows the fake clock
// and its end is seen after a draw. The menu pages note both their draws and their reactions in
// one shared log, so a test clears it before the step it wants to observe.
constexpr int16_t menuWidth = 480;
constexpr int32_t pageWidth = 390; // 90 pixels of strips
constexpr uint32_t slideDuration = 200;
constexpr uint32_t menuEvent = 200;

Widget::Descriptor area(int16_t w, int16_t h, const char* name)
{
    return Widget::Descriptor { 0, 0, w, h, 0, 0, true, 0, 0, false, 0, 0, 0, 0,
                                nullptr, nullptr, nullptr, false, 0, 0, 0, 0, 0, nullptr, name };
}

// A menu page with one widget over its band that notes its draws and takes touches, and a
// reaction to menuEvent.
struct MenuPage {
    // The page, the child table and the reaction hold addresses of sibling members, so a MenuPage
    // has to stay where it was constructed; a copy would still point into the original.
    explicit MenuPage(const char* name, std::vector<std::string>& log)
        : page(pageDescriptor(name))
        , content(name, 0, 0, pageWidth, 100)
        , action(log, name)
    {
        content.drawLog = &log;
        content.takesTouch = true;
        children[0] = &content;
        page.setChildren(children, 1);
        page.setReactions(reactions, nullptr, 1);
    }
    Page page;
    TestWidget content;
    Widget* children[1] {};
    SingleEventMatcher matcher { int(menuEvent) };
    RecordingAction action;
    Action* actions[1] { &action };
    Reaction reaction { actions, 1, &matcher, true, nullptr, nullptr };
    Reaction* reactions[1] { &reaction };
};

class Menu : public GuiFixture {
protected:
    void SetUp() override
    {
        GuiFixture::SetUp();
        hostChildren[0] = &menu;
        host.setChildren(hostChildren, 1);
        gui.setActivePage(&host);
    }

    void draw() { menu.draw(painter); }
    // Root, then up to two more pages, each slid in completely.
    void openCascade(size_t pages)
    {
        // The root page settles with the draw that follows, so no clock step is needed here,
        // unlike for the pages opened below.
        menu.showPage(&root.page);
        draw();
        MenuPage* more[] = { &second, &third };
        for (size_t i = 1; i < pages; ++i) {
            // showPage leaves the level at 0, where the host holds the reactions. Level 1 selects
            // the root page, and the openPage calls then raise the level to 2 and 3.
            if (i == 1)
                menu.setLevel(1);
            menu.openPage(&more[i - 1]->page);
            // Each slide is finished before the next page opens; otherwise the tests would begin
            // with entries left in openingPages.
            FakeClock::now += slideDuration;
            draw();
        }
        log.clear();
    }
    // Which pages are entered: the host first, then each menu page.
    std::string entered() const
    {
        std::string s;
        // The position of the '1' equals the menu level: "1000" is level 0 with the host entered,
        // "0010" is level 2 with the second page entered.
        for (const Page* p : { &host, &root.page, &second.page, &third.page })
            s += p->isEntered() ? '1' : '0';
        return s;
    }
    bool release(int x)
    {
        // The menu returns itself as the target when it takes the release as a tap on a strip; a
        // page's widget or null means that it did not collapse.
        return menu.findTouchTarget(TouchPoint { x, 50, TouchPoint::Release, 0 }) == &menu;
    }

    std::vector<std::string> log;
    // Starts at -1, which is no menu level, so a matching value in a test must have been written
    // by the menu.
    IntVariable levelVariable { "level", -1 };
    const Widget::Descriptor menuArea = area(menuWidth, 480, "menu");
    OverlappingMenu menu { OverlappingMenu::Descriptor { &menuArea, slideDuration, pageWidth, &levelVariable } };
    Page host { pageDescriptor("host") };
    Widget* hostChildren[1] {};
    MenuPage root { "root", log }, second { "second", log }, third { "third", log };
};

TEST_F(Menu, OnlyThePageOfTheLevelHoldsTheReactions)
{
    openCascade(3);
    EXPECT_EQ(menu.level(), 3u);
    EXPECT_EQ(levelVariable.value(), 3);
    EXPECT_EQ(entered(), "0001");
    ReactionQueue& queue = gui.reactionQueue();
    EXPECT_TRUE(menu.handleEvent(menuEvent, queue));
    gui.runReactions();
    EXPECT_EQ(log, std::vector<std::string> { "third" });
    // Level 0 comes before 1 and 2, so the later steps also show that the pages are still there
    // after the host had the reactions.
    for (const auto& [level, pages] : { std::pair { 0u, "1000" }, std::pair { 1u, "0100" }, std::pair { 2u, "0010" } }) {
        menu.setLevel(level);
        EXPECT_EQ(entered(), pages) << "level " << level;
        EXPECT_EQ(levelVariable.value(), int(level));
    }
    menu.setLevel(0);
    EXPECT_FALSE(menu.handleEvent(menuEvent, queue)) << "at level 0 the host's own reactions answer";
}

TEST_F(Menu, ClosingAPageSlidesItOutAndHandsTheReactionsBack)
{
    openCascade(3);
    // The level drops at once while the page is still sliding: the second page is entered before
    // the clock moves.
    menu.closePage();
    EXPECT_EQ(menu.closingPages(), std::vector<Page*> { &third.page });
    EXPECT_EQ(entered(), "0010");
    FakeClock::now += slideDuration / 2;
    // Drawn through the host rather than the menu, because the next check is about the host's own
    // dirty state halfway through the slide.
    host.draw(painter);
    EXPECT_TRUE(host.isDirty()) << "the slide keeps the menu dirty";
    FakeClock::now += slideDuration / 2;
    draw();
    EXPECT_TRUE(menu.closingPages().empty());
    EXPECT_EQ(menu.openPages().size(), 2u);

    // The last close keeps the root page open and drawn, with the host holding the reactions.
    menu.closePage();
    menu.closePage();
    EXPECT_EQ(menu.level(), 0u);
    EXPECT_EQ(entered(), "1000");
    EXPECT_EQ(menu.openPages(), std::vector<Page*> { &root.page });
    FakeClock::now += slideDuration;
    draw();
    // The draw that ends the slide is dropped from the log, so the next one shows the settled menu
    // alone.
    log.clear();
    draw();
    EXPECT_EQ(log, std::vector<std::string> { "root" });
}

TEST_F(Menu, ShowingTheOnlyOpenPageAgainChangesNothing)
{
    openCascade(1);
    // Level 1 differs from the 0 that showing a new page gives, so a needless restart of the
    // cascade would be noticed.
    menu.setLevel(1);
    menu.showPage(&root.page);
    EXPECT_EQ(menu.level(), 1u);
    EXPECT_TRUE(menu.openingPages().empty());

    // Another page replaces the cascade and settles with the next draw, without a slide.
    menu.showPage(&second.page);
    EXPECT_EQ(menu.level(), 0u);
    draw();
    EXPECT_EQ(menu.openPages(), std::vector<Page*> { &second.page });
    EXPECT_TRUE(menu.openingPages().empty());
}

TEST_F(Menu, AReleaseInAStripCollapsesTheCascadeToIt)
{
    struct Case {
        int x;
        size_t kept;
        const char* entered;
    };
    // 90 pixels of strips for three pages: 30 each.
    const Case cases[] = { { 10, 1, "1000" }, { 35, 1, "0100" }, { 70, 2, "0010" } };
    for (const Case& c : cases) {
        openCascade(3);
        // The strip index is x / 30 and becomes the level: 10 gives 0, 35 gives 1 and 70 gives 2.
        // Levels 0 and 1 both keep one page, as the root page never closes.
        EXPECT_TRUE(release(c.x)) << c.x;
        EXPECT_EQ(menu.openPages().size(), c.kept) << c.x;
        EXPECT_EQ(menu.closingPages().size(), 3 - c.kept) << c.x;
        EXPECT_EQ(entered(), c.entered) << c.x;
        FakeClock::now += slideDuration;
        draw();
        // Brings the menu back to a lone root page and lets the slides run out, so that the next
        // case can open the same page objects again.
        while (menu.openPages().size() > 1)
            menu.closePage();
        menu.closeToRoot();
        FakeClock::now += slideDuration;
        draw();
    }
    // In the newest page's band the page's own widget takes the touch.
    openCascade(3);
    EXPECT_EQ(menu.findTouchTarget(TouchPoint { 100, 50, TouchPoint::Touch, 0 }), &third.content);
    EXPECT_EQ(menu.findTouchTarget(TouchPoint { 10, 50, TouchPoint::Touch, 0 }), nullptr)
        << "a strip is only a column for a release";
    EXPECT_EQ(menu.openPages().size(), 3u);
}

TEST_F(Menu, SettledPagesStandAStepApartAndTheNewestFillsTheBand)
{
    openCascade(3);
    draw();
    // With three settled pages the step is 90 / 3 = 30, and page i, counted from 0, stands at (i +
    // 1) * 30. The last one therefore starts at 90 and its 390 pixels end at the right edge, 480.
    EXPECT_EQ(root.page.offsetX(), 30);
    EXPECT_EQ(second.page.offsetX(), 60);
    EXPECT_EQ(third.page.offsetX(), 90);
    EXPECT_EQ(rectText(third.content.drawnAt), rectText(Rect { 90, 0, pageWidth, 100 }));
    EXPECT_EQ(log, (std::vector<std::string> { "root", "second", "third" }));
}

TEST_F(Menu, AnOpeningPageTravelsInFromTheRightEdge)
{
    openCascade(1);
    menu.setLevel(1);
    menu.openPage(&second.page);
    EXPECT_EQ(entered(), "0010");
    struct Frame {
        uint32_t at;
        int16_t root, second;
    };
    // weight grows from one to two durations: the root's step shrinks from 90 to 45.
    const Frame frames[] = { { 0, 90, 480 }, { slideDuration / 2, 60, 90 + 195 }, { slideDuration, 45, 90 } };
    // Frame times count from the clock value at which openPage was called. Halfway, the root
    // stands at 90 / 1.5 = 60, and the second page has 390 / 2 = 195 pixels left to travel to 90.
    const uint32_t start = FakeClock::now;
    for (const Frame& f : frames) {
        FakeClock::now = start + f.at;
        draw();
        EXPECT_EQ(root.page.offsetX(), f.root) << f.at;
        EXPECT_EQ(second.page.offsetX(), f.second) << f.at;
    }
    EXPECT_EQ(menu.openPages().size(), 2u);
}

TEST_F(Menu, AMenuWithoutRoomForStripsNeitherDividesByZeroNorCollapses)
{
    // The three bands leave 0, -50 and 2 pixels for strips. The last is positive, yet 2 / 3 is 0
    // in integers, so a check of the total alone would not prevent a division by a zero step.
    for (int32_t band : { int32_t(menuWidth), int32_t(menuWidth + 50), int32_t(menuWidth - 2) }) {
        menu.setPageWidth(band);
        openCascade(3);
        EXPECT_FALSE(release(1)) << band;
        EXPECT_EQ(menu.openPages().size(), 3u) << band;
        draw();
        menu.closeToRoot();
        FakeClock::now += slideDuration;
        draw();
    }
    menu.setDuration(0);
    menu.setLevel(1);
    menu.openPage(&second.page);
    draw();
    EXPECT_TRUE(menu.openingPages().empty()) << "a slide of no time is over at once";
}

TEST_F(Menu, DirtyMenuPagesMakeTheHostDirty)
{
    openCascade(2);
    EXPECT_FALSE(menu.hasDirtyPages());
    second.content.invalidate(true);
    EXPECT_TRUE(menu.hasDirtyPages());
    // The area is in menu coordinates: the content's own rectangle moved by its page's offset,
    // which is two steps of 90 / 2 = 45.
    EXPECT_EQ(rectText(menu.dirtyArea()), rectText(Rect { 45 * 2, 0, pageWidth, 100 }));
}

} // namespace
