// A level that takes its range from its variable's limits, and the levels of a row pool.
#include "KeysModel.h"

#include "gen/Pages_gen.h"
#include "guivars/GuiVariableTable.h"

#include "widget-engine/Level.h"
#include "widget-engine/List.h"

#include <gtest/gtest.h>

TEST(PageKeysLevel, TakesItsRangeFromItsVariablesLimitsAndFollowsItsValue)
{
    ASSERT_TRUE(buildKeysModel());
    auto* level = dynamic_cast<Engine::Level*>(Keys_Widgets::screens_widget);
    ASSERT_NE(level, nullptr);
    // CameraScreenIndex_Local holds 0 to 4.
    EXPECT_EQ(level->minimum(), 0.0f);
    EXPECT_EQ(level->maximum(), 4.0f);
    ASSERT_TRUE(GuiVariables::variable<int>(GuiVariables::Var::CameraScreenIndex_Local)->setValue(3));
    // Its page is not shown: it catches up when it is.
    Keys_Widgets::page.bringUpToDate();
    EXPECT_EQ(level->value(), 3.0f);
}

TEST(PageKeysLevel, EachPooledRowHasALevelOfItsOwnThatFollowsItsCell)
{
    ASSERT_TRUE(buildKeysModel());
    for (unsigned row : { 0u, 7u, 499u }) {
        SCOPED_TRACE(row);
        ASSERT_TRUE(GuiVariables::cell<float>(GuiVariables::ArrayId::CamClipList0, 1, row)->setValue(float(row % 80)));
        GuiVariables::array(GuiVariables::ArrayId::CamClipList0)->notify();
        Engine::Widget* entry = Keys_Pool::clips0.row(int(row));
        auto* level = dynamic_cast<Engine::Level*>(entry->child(2));
        ASSERT_NE(level, nullptr);
        EXPECT_EQ(level->parent(), entry);
        EXPECT_EQ(level->maximum(), 80.0f);
        EXPECT_EQ(level->value(), float(row % 80));
    }
}
