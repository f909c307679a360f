#include "ButtonSimulation.h"

#include "InputEventHandling.h"
#include "Log.h"

#include "gen/Pages_gen.h"

#include <iterator>

namespace {

// The press event of each button, Record (1) to UserButton3 (13); its release is the next id.
constexpr uint32_t pressEvents[] = {
    GuiEvents::Event_ButtonSoftRecordPressed,   GuiEvents::Event_ButtonSoftPagePressed,
    GuiEvents::Event_ButtonSoftULPressed,       GuiEvents::Event_ButtonSoftUMPressed,
    GuiEvents::Event_ButtonSoftURPressed,       GuiEvents::Event_ButtonSoftLLPressed,
    GuiEvents::Event_ButtonSoftLMPressed,       GuiEvents::Event_ButtonSoftLRPressed,
    GuiEvents::Event_ButtonSoftFunctionPressed, GuiEvents::Event_ButtonSoftPowerPressed,
    GuiEvents::Event_ButtonSoftUser1Pressed,    GuiEvents::Event_ButtonSoftUser2Pressed,
    GuiEvents::Event_ButtonSoftUser3Pressed,
};

} // namespace

void simulateButton(InputEventHandling& input, gen::ButtonName button, bool press)
{
    const auto value = uint32_t(button);
    if (value == 0)
        return;
    if (value > std::size(pressEvents)) {
        LOG(Warn, "Can't simulate button %i", int32_t(value));
        return;
    }
    input.simulateEvent(pressEvents[value - 1] + (press ? 0 : 1));
}
