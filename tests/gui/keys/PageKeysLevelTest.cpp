// A level that takes its range from its variable's limits. Apart from the other key tests: the
// level's class name is also the engine's log level type.
#include "KeysModel.h"

#include "guivars/GuiVariableTable.h"

#include "widget-engine/Level.h"

#include <gtest/gtest.h>

// From gen/Pages_gen.h, whose page support headers hold the log level type.
namespace Keys_Widgets {
extern Engine::Widget* const screens_widget;
}

TEST(PageKeysLevel, TakesItsRangeFromItsVariablesLimitsAndFollowsItsValue)
{
    ASSERT_TRUE(buildKeysModel());
    auto* level = dynamic_cast<Engine::Level*>(Keys_Widgets::screens_widget);
    ASSERT_NE(level, nullptr);
    // CameraScreenIndex_Local holds 0 to 4.
    EXPECT_EQ(level->minimum(), 0.0f);
    EXPECT_EQ(level->maximum(), 4.0f);
    ASSERT_TRUE(GuiVariables::variable<int>(GuiVariables::Var::CameraScreenIndex_Local)->setValue(3));
    EXPECT_EQ(level->value(), 3.0f);
}
