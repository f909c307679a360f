#include "UpdateModel.h"

#include "gen/Pages_gen.h"
#include "guivars/GuiVariableTable.h"
#include "guivars/Observers.h"

#include "widget-engine/GuiManager.h"

namespace UpdateModel {
namespace {

using GuiVariables::Var;
using GuiVariables::variable;

void setInt(Var id, int value)
{
    if (auto* v = variable<int>(id))
        v->setValue(value);
}

bool setText(Var id, const char* text)
{
    auto* v = variable<const char*>(id);
    return v && v->setValue(text);
}

} // namespace

int initGuiModel()
{
    if (!GuiVariables::createBackendVariables())
        return 0;
    setupPageModules();
    GuiVariables::attachVariableObservers();
    Engine::GuiManager::instance();
    GuiVariables::syncAllVariables(true);
    return 1;
}

void syncGuiModel()
{
    GuiVariables::syncAllVariables(false);
}

void presetVariables(const std::string& board, const std::string& serial)
{
    setInt(Var::UpdateProgress, 0);
    setInt(Var::UpdateStep, 0);
    // A name longer than the variable holds is refused and the line stays empty.
    setText(Var::UpdateDeviceName, (board + "-" + serial).c_str());
    setState(waitingText);
    setText(Var::UpdateMessage, "");
}

void setSteps(int count, int step, int percent)
{
    setInt(Var::UpdateStepCount, count);
    setInt(Var::UpdateStep, step);
    // Outside 0..100 the variable refuses it and the bar keeps its value.
    setInt(Var::UpdateProgress, percent);
}

void setProgress(int percent)
{
    setInt(Var::UpdateProgress, percent);
}

void setState(int textKey)
{
    if (auto* v = variable<GuiType::CEnum<int>>(Var::SystemUpdateState))
        v->setTextKey(textKey);
}

bool setMessage(const std::string& text)
{
    return text.size() <= messageLength && setText(Var::UpdateMessage, text.c_str());
}

int powerHoldTimer()
{
    auto* v = variable<int>(Var::PowerHoldTimer_Local);
    return v ? v->value() : 0;
}

int progress()
{
    auto* v = variable<int>(Var::UpdateProgress);
    return v ? v->value() : 0;
}

int stateIndex()
{
    auto* v = variable<GuiType::CEnum<int>>(Var::SystemUpdateState);
    return v ? v->value() : -1;
}

std::string message()
{
    auto* v = variable<const char*>(Var::UpdateMessage);
    const char* text = v ? v->value() : nullptr;
    return text ? text : "";
}

} // namespace UpdateModel
