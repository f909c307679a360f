// The page model's keys in small modules of their own (tests/gui/keys/pages), driven through the
// GUI manager as the program drives its pages: sync-mapped lists, row pools, elided labels, the
// nine-patch border, a cell whose row is a variable, increments and the scale's objects.
#include "KeysModel.h"

#include "gen/Pages_gen.h"
#include "guivars/GuiVariableTable.h"
#include "guivars/Observers.h"

#include "widget-engine/Events.h"
#include "widget-engine/FancyBorder.h"
#include "widget-engine/Framebuffer.h"
#include "widget-engine/Glue.h"
#include "widget-engine/TextId.h"
#include "widget-engine/GuiManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

using GuiVariables::ArrayId;
using GuiVariables::Var;

class PageKeys : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Engine::setClock([] { return clockNow; });
        ASSERT_TRUE(buildKeysModel());
    }
    void SetUp() override { manager().setPainter(&painter); }
    void TearDown() override { manager().setPainter(nullptr); }

    static Engine::GuiManager& manager() { return Engine::GuiManager::instance(); }
    static void cycles(int count = 3)
    {
        for (int i = 0; i < count; ++i) {
            clockNow += 20;
            manager().processEvents();
        }
    }
    static void enter(Engine::Page& page)
    {
        manager().navigateTo(&page);
        cycles();
    }
    static void post(uint32_t event)
    {
        manager().postEvent(event);
        cycles();
    }
    static void setCell(ArrayId id, unsigned column, unsigned row, const char* text)
    {
        ASSERT_TRUE(GuiVariables::cell<const char*>(id, column, row)->setValue(text));
    }
    // The count and the cells of a string column, announced as the backend handler does.
    static void fillStrings(ArrayId id, unsigned column, unsigned rows, const std::string& prefix)
    {
        for (unsigned r = 0; r < rows; ++r)
            setCell(id, column, r, (prefix + std::to_string(r)).c_str());
        GuiVariables::counterWord(id) = rows;
        GuiVariables::array(id)->notify();
    }
    static std::string textOf(Engine::Widget* w) { return w ? static_cast<Engine::Label*>(w)->text() : "?"; }
    static std::string className() { return GuiVariables::variable<const char*>(Var::ScaleClassName)->value(); }

    std::vector<uint32_t> draw(Engine::Widget& w)
    {
        std::fill(pixels.begin(), pixels.end(), 0u);
        w.draw(painter);
        return pixels;
    }

    static inline uint32_t clockNow = 1000;
    std::vector<uint32_t> pixels = std::vector<uint32_t>(240 * 400);
    Engine::Framebuffer<unsigned int> painter { 240, 400, 8, pixels.data(), 0 };
};

TEST_F(PageKeys, ASyncMappedListCommitsItsRowsCellAndRollsBackToTheValueBefore)
{
    fillStrings(ArrayId::ScaleClassList, 0, 6, "class ");
    ASSERT_TRUE(GuiVariables::variable<const char*>(Var::ScaleClassName)->setValue("class 2"));
    enter(Keys_List::page);
    // Entering selects the row whose cell equals the target.
    EXPECT_EQ(Keys_List::classes.selectedIndex(), 2);

    post(GuiEvents::Event_JoystickDown);
    post(GuiEvents::Event_ButtonSoftLRPressed);
    EXPECT_EQ(className(), "class 3");

    // A selection written without committing is undone by the rollback, the selection follows.
    post(GuiEvents::Event_JoystickDown);
    post(Engine::Event_SwipeRight);
    EXPECT_EQ(className(), "class 4");
    post(GuiEvents::Event_ButtonSoftLLPressed);
    EXPECT_EQ(className(), "class 3");
    EXPECT_EQ(Keys_List::classes.selectedIndex(), 3);

    // A value written from elsewhere is the one a rollback keeps.
    ASSERT_TRUE(GuiVariables::variable<const char*>(Var::ScaleClassName)->setValue("class 5"));
    post(GuiEvents::Event_JoystickUp);
    post(GuiEvents::Event_ButtonSoftLLPressed);
    EXPECT_EQ(className(), "class 5");
    EXPECT_EQ(Keys_List::classes.selectedIndex(), 5);

    // No row matches: the list selects none.
    ASSERT_TRUE(GuiVariables::variable<const char*>(Var::ScaleClassName)->setValue("none"));
    enter(Keys_List::page);
    EXPECT_EQ(Keys_List::classes.selectedIndex(), -1);
}

TEST_F(PageKeys, EachPoolRowBindsItsOwnIndex)
{
    ASSERT_EQ(Keys_Pool::clips0.rowCount(), 500);
    ASSERT_EQ(Keys_Pool::clips1.rowCount(), 499);
    ASSERT_EQ(Keys_Pool::clips0.row(0)->childCount(), 5);
    for (unsigned row : { 0u, 1u, 250u, 499u }) {
        for (ArrayId id : { ArrayId::CamClipList0, ArrayId::CamClipList1 }) {
            setCell(id, 2, row, ("clip " + std::to_string(row)).c_str());
            ASSERT_TRUE(GuiVariables::cell<float>(id, 1, row)->setValue(float(row) / 8));
            GuiVariables::array(id)->notify();
        }
    }
    auto* playback = GuiVariables::variable<GuiType::CEnum<int>>(Var::CamClipPlaybackSpeed);
    ASSERT_TRUE(playback->setValue(2));
    const std::string speed = lookupText(playback->textKey(2));
    ASSERT_FALSE(speed.empty());
    struct Case {
        Engine::List& list;
        int row;
        const char* name;
        const char* rate;
    };
    // The second pool's rows show the cell after their own.
    const Case cases[] = { { Keys_Pool::clips0, 0, "clip 0", "0.000" }, { Keys_Pool::clips0, 1, "clip 1", "0.125" },
                           { Keys_Pool::clips0, 250, "clip 250", "31.250" },
                           { Keys_Pool::clips0, 499, "clip 499", "62.375" }, { Keys_Pool::clips1, 0, "clip 1", "0.125" },
                           { Keys_Pool::clips1, 249, "clip 250", "31.250" },
                           { Keys_Pool::clips1, 498, "clip 499", "62.375" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        Engine::Widget* row = c.list.row(c.row);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(textOf(row->child(0)), c.name);
        EXPECT_EQ(textOf(row->child(3)), c.rate);
        EXPECT_EQ(textOf(row->child(4)), "back") << "a text id of each row";
        EXPECT_EQ(textOf(row->child(1)), speed) << "an enumeration's entry in each row";
        EXPECT_EQ(row->child(0)->parent(), row);
    }
}

TEST_F(PageKeys, APoolsRowsStandInTheObserverTablesOnceForAllTheirRows)
{
    const GuiVariables::ObserverTables& program = GuiVariables::programObserverTables();
    const GuiVariables::ObservedVariable* clips = nullptr;
    for (unsigned i = 0; i < program.count; ++i)
        if (program.tables[i].kind == GuiVariables::ObservedVariable::Kind::Array
            && program.tables[i].index == uint16_t(ArrayId::CamClipList0))
            clips = &program.tables[i];
    ASSERT_NE(clips, nullptr);
    // The rows' texts of cells, their levels of cells, the list's modifier and the callback.
    ASSERT_EQ(clips->count, 4u);
    const std::set<Engine::Observer*> distinct(clips->table, clips->table + clips->count);
    EXPECT_EQ(distinct.size(), clips->count);
    EXPECT_EQ(distinct.count(nullptr), 0u);
    EXPECT_EQ(clips->table[clips->count - 1], &program.callbacks[clips - program.tables]);
}

TEST_F(PageKeys, EveryPoolRowFollowsTheBindingsItsRowsShare)
{
    auto* night = GuiVariables::variable<bool>(Var::GuiDesignIsNightStyle);
    for (bool style : { true, false }) {
        ASSERT_TRUE(night->setValue(style));
        for (int row : { 0, 57, 99 }) {
            SCOPED_TRACE(row);
            Engine::Widget* entry = Keys_List::classes.row(row);
            EXPECT_EQ(entry->child(0)->foregroundColor(), Engine::Color(style ? 0xffffffffu : 0xff000000u));
            EXPECT_EQ(entry->child(1)->hasFlag(Engine::Object::Visible), style);
        }
    }
}

TEST_F(PageKeys, AnElidedLabelKeepsItsStartAndEndsInThreeDots)
{
    const std::string text = "Abcdefghijklmnopqrstuvwxyz0123";
    ASSERT_EQ(text.size(), 30u);
    Engine::Label& label = Keys_Widgets::keepStart;
    label.setText(text.c_str());
    const std::vector<uint32_t> elided = draw(label);
    // The same pixels as a start of the text with three dots drawn whole.
    label.setElide(0);
    bool found = false;
    for (size_t n = text.size() - 1; n > 0 && !found; --n) {
        label.setText((text.substr(0, n) + "...").c_str());
        found = draw(label) == elided;
    }
    label.setElide(2);
    EXPECT_TRUE(found);
    EXPECT_EQ(Keys_Widgets::keepEnd.elide(), 1);
}

// A value keeps its text whole beside its caption: the caption is cut, a gap before the value's
// text, once they would meet, and whole again when the value is short; each change of the value
// repaints the caption, also where the caption lies outside the value's own area.
TEST_F(PageKeys, ACaptionGivesWayToItsValue)
{
    Engine::Label& caption = Keys_Widgets::captioned;
    Engine::Label& value = Keys_Widgets::captionValue;
    caption.setText("A caption of a good length");
    struct Case {
        const char* value;
        bool cut;
    };
    for (const Case& c : { Case { "1", false }, Case { "12345678", true }, Case { "12", false } }) {
        SCOPED_TRACE(c.value);
        value.setText(c.value);
        const Engine::Rect dirty = Keys_Widgets::page.currentDirtyRect();
        EXPECT_LE(dirty.x, caption.absoluteRect().x) << "the caption is repainted with the value";
        Keys_Widgets::page.draw(painter);
        EXPECT_LE(caption.textEndX() + Engine::Label::captionGap, value.textStartX(painter) + 1);
        const int16_t end = caption.textEndX();
        // Drawn alone, without its value, the caption ends further right exactly when it was cut.
        value.setVisible(false);
        draw(caption);
        EXPECT_EQ(caption.textEndX() > end, c.cut);
        value.setVisible(true);
    }
}

TEST_F(PageKeys, TheNinePatchBorderTakesItsColourFromItsCases)
{
    auto* border = dynamic_cast<Engine::FancyBorder*>(Keys_Widgets::framed.border());
    ASSERT_NE(border, nullptr);
    EXPECT_EQ(border->width(), 3);
    auto* flag = GuiVariables::variable<bool>(Var::JoystickControlsGui);
    ASSERT_TRUE(flag->setValue(true));
    Keys_Widgets::page.bringUpToDate();
    EXPECT_EQ(border->color(), Engine::Color(0xffff8080u));
    ASSERT_TRUE(flag->setValue(false));
    Keys_Widgets::page.bringUpToDate();
    EXPECT_EQ(border->color(), Engine::Color(0xffffffffu));
    // The frame's corner is drawn, its middle is not.
    const std::vector<uint32_t> frame = draw(Keys_Widgets::framed);
    EXPECT_EQ(frame[0 * 240 + 100] & 0xffffffu, 0xffffffu);
    EXPECT_EQ(frame[30 * 240 + 130] & 0xffffffu, 0u);
}

TEST_F(PageKeys, TheRowOfACellFollowsItsVariableAndIncrementsStopOrWrapAtTheLimits)
{
    fillStrings(ArrayId::CamUserButtons, 0, 15, "button ");
    auto* index = GuiVariables::variable<int>(Var::CameraUserButtonIndex_Local);
    ASSERT_TRUE(index->setValue(1));
    enter(Keys_Widgets::page);
    EXPECT_EQ(Keys_Widgets::buttonName.text(), std::string("button 1"));
    struct Step {
        uint32_t event;
        int index;
    };
    // Down: +2 without wrap (0 to 5); up: +1 with wrap; LL: the decrement, which stops at 0.
    const Step steps[] = { { GuiEvents::Event_JoystickDown, 3 }, { GuiEvents::Event_JoystickDown, 5 },
                           { GuiEvents::Event_JoystickDown, 5 }, { GuiEvents::Event_JoystickUp, 0 },
                           { GuiEvents::Event_ButtonSoftLLPressed, 0 }, { GuiEvents::Event_JoystickUp, 1 } };
    for (const Step& s : steps) {
        post(s.event);
        EXPECT_EQ(index->value(), s.index);
        EXPECT_EQ(Keys_Widgets::buttonName.text(), "button " + std::to_string(s.index));
    }
}

TEST_F(PageKeys, TheScaleDrawsAMarkerPerShownObjectAndReportsItsVisibleRange)
{
    // The scale's middle at the reading position: the whole scale shows.
    ASSERT_TRUE(GuiVariables::variable<float>(Var::FocusTargetValue)->setValue(0.5f));
    auto* objects = GuiVariables::array(ArrayId::VxjCoordinatesList);
    ASSERT_TRUE(GuiVariables::cell<float>(ArrayId::VxjCoordinatesList, 4, 0)->setValue(0.5f));
    GuiVariables::counterWord(ArrayId::VxjCoordinatesList) = 1;
    const auto magenta = [&] {
        draw(Keys_Widgets::scale);
        return std::count_if(pixels.begin(), pixels.end(), [](uint32_t p) { return (p & 0xffffffu) == 0xff00ffu; });
    };
    for (int shown : { 0, 1 }) {
        SCOPED_TRACE(shown);
        ASSERT_TRUE(GuiVariables::cell<int>(ArrayId::VxjCoordinatesList, 0, 0)->setValue(shown));
        objects->notify();
        EXPECT_EQ(magenta(), shown * 4);
    }
    const float start = GuiVariables::variable<float>(Var::VxjDisplayMin)->value();
    const float end = GuiVariables::variable<float>(Var::VxjDisplayMax)->value();
    EXPECT_LT(start, end);
    EXPECT_GE(start, -0.01f);
    EXPECT_LE(end, 1.01f);
}

} // namespace
