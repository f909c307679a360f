// Engine labels in the Language table show the GUI's texts and follow a language change. The
// test never names lookupText itself: the engine's labels alone reach it, so the GUI's table,
// not the engine's empty fallback, must be what they find.
#include "guivars/Observers.h"
#include "widget-engine/Label.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using GuiVariables::ObservedVariable;
using GuiVariables::Var;

TEST(LabelTexts, LabelsOfTheLanguageTableFollowTheLanguage)
{
    ASSERT_TRUE(GuiVariables::createBackendVariables());
    auto* language = GuiVariables::variable<GuiType::CEnum<int>>(Var::Language);
    const Engine::Widget::Descriptor widget = [] {
        Engine::Widget::Descriptor d {};
        d.width = 200;
        d.height = 30;
        d.visible = true;
        return d;
    }();
    Engine::Label focus({ &widget, 12, nullptr, 0, Engine::Label::KeepCase, false });
    Engine::Label zvj({ &widget, 857, nullptr, 0, Engine::Label::KeepCase, false });
    // A literal text is no translation and stays.
    Engine::Label literal({ &widget, 0, "A001C003", 0, Engine::Label::KeepCase, false });
    EXPECT_STREQ(focus.text(), "Focus");
    Engine::CallbackObserver own;
    Engine::Observer* const table[] = { &focus, &zvj, &literal, &own };
    const ObservedVariable tables[] = { { ObservedVariable::Kind::Plain, uint16_t(Var::Language), 0, 0, table, 4 } };
    GuiVariables::attachVariableObservers(tables, 1);

    const struct {
        int language;
        const char* focus;
        const char* zvj;
    } cases[] = {
        { 3, "Fokus", "" },
        { 1, "焦点", "" },
        { 2, "Foco", "" },
        { 0, "Focus", "Zvj Toggle" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        ASSERT_TRUE(language->setValue(c.language));
        EXPECT_STREQ(focus.text(), c.focus);
        EXPECT_STREQ(zvj.text(), c.zvj);
        EXPECT_STREQ(literal.text(), "A001C003");
    }
}

} // namespace
