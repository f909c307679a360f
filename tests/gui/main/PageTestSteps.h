#pragma once
// What the page tests do to the generated model and read back from it: the model built once on
// the faked clock, variables set from name=value texts (an enumeration by its schema value, as
// shared memory holds it) and the labels that show under a widget as text@colour.

#include "EventRecorder.h"
#include "FakeClock.h"
#include "GuiVariableText.h"
#include "PageRender.h"

#include "widget-engine/GuiManager.h"

#include "widget-engine/Label.h"
#include "widget-engine/Widget.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

// Once per suite: the engine on the faked clock, the model built, and a recorder of the given
// events as the only behaviour container (the modules' own behaviours stay out of the way).
inline void startPageSuite(PageRender*& render, EventRecorder*& recorder, std::initializer_list<uint32_t> events)
{
    FakeClock::install();
    if (!render)
        render = new PageRender;
    if (!recorder)
        recorder = new EventRecorder(events);
    static Engine::BehaviorContainer* containers[1];
    containers[0] = &recorder->container;
    Engine::GuiManager::instance().setBehaviorContainers(containers, 1);
}

inline void setGuiVariables(PageRender& render, const std::vector<std::string>& assignments)
{
    for (const std::string& a : assignments) {
        if (setGuiEnumBySchemaValue(a))
            continue;
        std::string error;
        EXPECT_TRUE(render.set(a, error)) << error;
    }
}

// The labels under a widget that show and hold a text, as text@colour, in drawing order.
inline void appendShownLabels(const Engine::Widget& w, std::vector<std::string>& out)
{
    if (!w.isVisibleInTree())
        return;
    if (auto* label = dynamic_cast<const Engine::Label*>(&w)) {
        char colour[16];
        std::snprintf(colour, sizeof colour, "%08x", unsigned(label->foregroundColor()));
        if (*label->text())
            out.push_back(std::string(label->text()) + "@" + colour);
    }
    for (uint16_t i = 0; i < w.childCount(); ++i)
        appendShownLabels(*w.child(i), out);
}

inline std::vector<std::string> shownLabels(const Engine::Widget& w)
{
    std::vector<std::string> out;
    appendShownLabels(w, out);
    return out;
}
