#include "PeripheralHub.h"

#include "Log.h"
#include "SetAndPost.h"
#include "UnitKeys.h"
#include "introspection_enum.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <algorithm>
#include <iterator>

using namespace gen;

namespace {

// Each key's place among the unit's keys is its entry in ButtonList.
constexpr const auto& keyCodes = unitkeys::codes;
static_assert(std::size(keyCodes) == std::size(MemServiceMode {}.ButtonList));
constexpr int funcEntry = 8;

// The knob's reading times this reaches 1 a little before the end stop.
constexpr float normalizedKnobGain = 1.0510328f;

template <typename T>
void postValue(T& field, uint32_t id, T value)
{
    setAndPost(field, Notify { id, 0, 0 }, value);
}

} // namespace

void PeripheralHub::handleKeyEvent(const input_event& event)
{
    const auto* at = std::find(std::begin(keyCodes), std::end(keyCodes), event.code);
    if (at == std::end(keyCodes))
        return;
    const int entry = int(at - std::begin(keyCodes));
    const bool pressed = event.value != 0;
    ButtonState& stored = blocks.get<MemServiceMode>().ButtonList[entry];
    ButtonState state = stored;
    const char* name = IntrospectionEnum::getEnumText(buttonNameEnum, unsigned(entry + 1));
    if (pressed) {
        LOG(LogAll, "%s key is pressed", name ? name : "?");
        state.ButtonPressed = 1;
    } else {
        LOG(LogAll, "%s key is released", name ? name : "?");
        if (state.ButtonPressed == 1)
            state.ButtonOk = 1;
        state.ButtonPressed = 0;
    }
    if (storeChanged(stored, state))
        post(int(VarButtonListChanged), 1, entry);
    if (entry == funcEntry)
        calibration.onFuncPressed(pressed);
}

void PeripheralHub::handleTouchEvent(int x, int y, EventHandling::TouchEvent phase, int id)
{
    switch (phase) {
    case EventHandling::TOUCH:
        LOG(DebugAll, "%s: TOUCH, x = %d, y = %d, id = %d", __func__, x, y, id);
        break;
    case EventHandling::RELEASE:
        LOG(DebugAll, "%s: RELEASE, x = %d, y = %d, id = %d", __func__, x, y, id);
        break;
    case EventHandling::MOVE:
        LOG(DebugAll, "%s: MOVE, x = %d, y = %d, id = %d", __func__, x, y, id);
        break;
    default:
        LOG(Error, "Unknown Touch-Event");
        break;
    }
}

void PeripheralHub::readInputs()
{
    for (auto& input : inputs)
        input->handleInput();
}

void PeripheralHub::closeInputs()
{
    for (auto& input : inputs)
        input->close();
}

void PeripheralHub::reopenInputs()
{
    for (auto& input : inputs)
        input->restart();
}

void PeripheralHub::onInputControl()
{
    MemDynamic& dynamic = blocks.get<MemDynamic>();
    if (blocks.get<MemServiceMode>().ServiceModeEnabled) {
        onLightSample();
        if (inputsClosed)
            reopenInputs();
    } else if (!dynamic.JoystickControlsGui) {
        closeInputs();
        postValue(dynamic.JoystickX, VarJoystickXChanged, 0.0f);
        postValue(dynamic.JoystickY, VarJoystickYChanged, 0.0f);
        postValue(dynamic.Knob, VarKnobChanged, 0.0f);
        postValue(dynamic.Slider, VarSliderChanged, 0.0f);
        inputsClosed = true;
    }
    updatePollTimeout();
}

void PeripheralHub::publishSensors()
{
    MemDynamic& dynamic = blocks.get<MemDynamic>();
    postValue(dynamic.Knob, VarKnobChanged, axisHandling.knob.getValue());
    axisHandling.sayWhenKnobStops();
    postValue(dynamic.Slider, VarSliderChanged, axisHandling.slider.getValue());
}


void PeripheralHub::publishJoystick()
{
    MemDynamic& dynamic = blocks.get<MemDynamic>();
    const float x = axisHandling.forcePadX();
    const float y = axisHandling.forcePadY();
    const bool rotated = blocks.get<MemPersistent>().GuiRotate;
    postValue(dynamic.JoystickX, VarJoystickXChanged, rotated ? x : -x);
    postValue(dynamic.JoystickY, VarJoystickYChanged, rotated ? y : -y);
}

void PeripheralHub::publishNormalizedKnob()
{
    float value = axisHandling.knob.getValue();
    axisHandling.sayWhenKnobStops();
    if (blocks.get<MemScalePlanner>().RingProgrammingKnobDirection != RingDir::Standard)
        value = 1.0f - value;
    value = std::clamp(value * normalizedKnobGain, 0.0f, 1.0f);
    postValue(blocks.get<MemDynamic>().Knob, VarKnobChanged, value);
}
