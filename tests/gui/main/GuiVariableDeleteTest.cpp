// Deletion frees the plain variables and leaves arrays, cells and readers reachable.
#include "guivars/GuiVariableTable.h"

#include <gtest/gtest.h>

namespace {

using namespace GuiVariables;

// The steps build on each other: lookups give null before creation, find the variables after it,
// and give null again after deletion.
TEST(GuiVariableDeletion, FreesThePlainVariablesOnly)
{
    EXPECT_EQ(variable<float>(Var::AUXActPosNorm), nullptr);
    EXPECT_EQ(array(ArrayId::ButtonList), nullptr);
    ASSERT_TRUE(createBackendVariables());
    ASSERT_NE(variable<float>(Var::AUXActPosNorm), nullptr);
    ASSERT_NE(variable<bool>(Var::FrequencyAnalyzerPrivateFlag), nullptr);
    deleteBackendVariables();
    for (unsigned i = 0; i < gen::gui::plainCount; ++i) {
        Var id = Var(i);
        // A lookup with the wrong type also gives null, so all five types are tried; whichever
        // kind the entry has, a surviving variable would be found.
        EXPECT_FALSE(variable<bool>(id) || variable<int>(id) || variable<float>(id) || variable<const char*>(id)
                     || variable<GuiType::CEnum<int>>(id))
            << gen::gui::plainEntries[i].name;
    }
    // A second deletion finds nothing to free.
    deleteBackendVariables();
    // The same lookup gave null before creation, so the array now found was made by it and
    // outlived both deletions.
    EXPECT_NE(array(ArrayId::ButtonList), nullptr);
    EXPECT_NE(cell<bool>(ArrayId::ButtonList, 1, 12), nullptr);
    // Writing a text shows that the cell's storage is still usable, not merely that its pointer is
    // non-null.
    EXPECT_TRUE(cell<const char*>(ArrayId::CamUserButtons, 1, 14)->setValue("kept"));
}

} // namespace
