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

UpdateReport::Screen& reportScreen()
{
    class Screen final : public UpdateReport::Screen {
        void showState(UpdateReport::State state) override
        {
            // The entries' text keys, in the order of the report's states.
            static constexpr int keys[] = { waitingText, checkingText, runningText, successText, failureText };
            setState(keys[int(state)]);
        }
        void showSteps(int count, int step, int percent) override { setSteps(count, step, percent); }
        void showProgress(int percent) override { setInt(Var::UpdateProgress, percent); }
        bool showMessage(const std::string& text) override { return setMessage(text); }
    };
    static Screen screen;
    return screen;
}

} // namespace UpdateModel
