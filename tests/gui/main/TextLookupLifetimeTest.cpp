// lookupText before the variable table exists and after its variables are gone: its own
// program, since the variables are created once per process.
#include "guivars/GuiVariableTable.h"
#include "widget-engine/TextId.h"

#include <gtest/gtest.h>

namespace {

TEST(TextLookupLifetime, EveryIdIsEmptyWithoutTheLanguageVariable)
{
    const Engine::TextId ids[] = { 0, 1, 12, 1458, 1459, -1 };
    for (Engine::TextId id : ids)
        EXPECT_STREQ(lookupText(id), "") << "before creation, id " << id;
    ASSERT_TRUE(GuiVariables::createBackendVariables());
    EXPECT_STREQ(lookupText(12), "Focus");
    GuiVariables::deleteBackendVariables();
    for (Engine::TextId id : ids)
        EXPECT_STREQ(lookupText(id), "") << "after deletion, id " << id;
}

} // namespace
