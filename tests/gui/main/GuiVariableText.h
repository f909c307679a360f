#pragma once
// GUI variables read back as shared memory holds them, for the page and behaviour tests.

#include "guivars/GuiVariableTable.h"

#include "widget-engine/GuiManager.h"
#include "widget-engine/Page.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

// The table index of a plain GUI variable; -1 for none.
inline int guiVariableIndex(const std::string& name)
{
    for (unsigned i = 0; i < gen::gui::plainCount; ++i)
        if (name == gen::gui::plainEntries[i].name)
            return int(i);
    return -1;
}

// Flags true/false, enumerations by their value, floats as %g.
inline std::string guiVariableText(const std::string& name)
{
    const int i = guiVariableIndex(name);
    if (i < 0) {
        ADD_FAILURE() << "no GUI variable " << name;
        return "";
    }
    const auto id = GuiVariables::Var(i);
    char text[64];
    switch (gen::gui::plainEntries[i].kind) {
    case gen::gui::Kind::Flag: return GuiVariables::variable<bool>(id)->value() ? "true" : "false";
    case gen::gui::Kind::Int: return std::to_string(GuiVariables::variable<int>(id)->value());
    case gen::gui::Kind::Float:
        std::snprintf(text, sizeof text, "%g", double(GuiVariables::variable<float>(id)->value()));
        return text;
    case gen::gui::Kind::String: return GuiVariables::variable<const char*>(id)->value();
    case gen::gui::Kind::Enum: {
        int raw = 0;
        GuiVariables::variable<GuiType::CEnum<int>>(id)->getTargetValue(raw);
        return std::to_string(raw);
    }
    }
    return "";
}

// Each name=value holds; page=Name names the active page.
inline void expectGuiVariables(const std::vector<std::string>& expected, const std::string& when)
{
    for (const std::string& e : expected) {
        const size_t eq = e.find('=');
        const std::string name = e.substr(0, eq), value = e.substr(eq + 1);
        if (name == "page")
            EXPECT_STREQ(Engine::GuiManager::instance().activePage()->name(), value.c_str()) << when;
        else
            EXPECT_EQ(guiVariableText(name), value) << name << " " << when;
    }
}

// Sets "Name=value" when Name is an enumeration, by its schema value as shared memory holds it;
// false (nothing set) for any other variable.
inline bool setGuiEnumBySchemaValue(const std::string& assignment)
{
    const size_t eq = assignment.find('=');
    const int index = guiVariableIndex(assignment.substr(0, eq));
    if (index < 0 || gen::gui::plainEntries[index].kind != gen::gui::Kind::Enum)
        return false;
    EXPECT_TRUE(GuiVariables::variable<GuiType::CEnum<int>>(GuiVariables::Var(index))->setTargetValue(
        std::stoi(assignment.substr(eq + 1))))
        << assignment;
    return true;
}

// Sets each "Name=value" through render (a PageRender): an enumeration by its schema value,
// anything else as render takes it (arrays, counts, texts of entries).
template <typename Render>
void setGuiVariables(Render& render, const std::vector<std::string>& assignments)
{
    for (const std::string& a : assignments) {
        if (setGuiEnumBySchemaValue(a))
            continue;
        std::string error;
        EXPECT_TRUE(render.set(a, error)) << error;
    }
}
