#include "VLinkManager.h"

#include "VLinkDataTypeConverter.h"
#include "axishandling.h"

#include "gen/Blocks.h"

#include <utility>

namespace {

// The bus axis of each drive slot.
constexpr VLinkDataTypes::Axis driveAxes[VLinkWrapper::DriveCount] = {
    VLinkDataTypes::Focus, VLinkDataTypes::Iris, VLinkDataTypes::Zoom,   VLinkDataTypes::None,
    VLinkDataTypes::None,  VLinkDataTypes::None, VLinkDataTypes::Filter, VLinkDataTypes::AUX,
};

// Two knob values closer than this cannot span a usable range.
constexpr float minimumKnobSpan = 0.01f;

} // namespace

VLinkManager::VLinkManager(const gen::BlockSet& blocks, SendFunction send, std::function<void()> updateFinished,
                           std::function<bool()> debugQuery, AxisHandling* axisHandling)
    : VLinkWrapper(std::move(send), std::move(updateFinished), std::move(debugQuery))
    , m_blocks(blocks)
    , m_axisHandling(axisHandling)
{
}

void VLinkManager::controlAxis(int driveIndex, float& demand, int& mode)
{
    const VLinkDataTypes::Axis axis = driveAxes[driveIndex];
    const gen::Axis sharedAxis = VLinkDataTypeConverter::toGen(axis);
    float speed = 0.0f;
    axisInputHook(axis, demand, speed);

    // A taught knob limit stretches the knob's part between the two points over the whole axis.
    const KnobLimit& limit = knobLimit();
    if (limit.active && limit.valid && m_axisHandling
        && m_axisHandling->sensorInputFor(sharedAxis) == AxisHandling::SensorKnob) {
        if (demand < limit.low)
            demand = 0.0f;
        else if (demand > limit.high)
            demand = 1.0f;
        else
            demand = (demand - limit.low) / (limit.high - limit.low);
    }

    if (const gen::MemPersistent* settings = m_blocks.find<gen::MemPersistent>()) {
        // The force pad drives by speed; a position input on the filter drives it by position.
        if (settings->ForcePadAssignment == sharedAxis)
            mode = VLinkControlSpeed;
        if (axis == VLinkDataTypes::Filter
            && (settings->SliderAssignment == gen::Axis::Filter || settings->KnobAssignment == gen::Axis::Filter))
            mode = VLinkControlPosition;
    }
    drive(driveIndex).setInput(mode, demand, speed);
}

bool VLinkManager::setKnobLimitPoint()
{
    if (!knobValueHook)
        return false;
    KnobLimit& limit = knobLimit();
    if (limit.abort) {
        limit.abort = false;
        limit.firstPointTaken = false;
        return true;
    }
    if (!limit.firstPointTaken) {
        limit.low = knobValueHook();
        limit.valid = false;
        limit.firstPointTaken = true;
        return true;
    }
    limit.high = knobValueHook();
    if (limit.high < limit.low)
        std::swap(limit.low, limit.high);
    limit.valid = limit.high - limit.low > minimumKnobSpan;
    limit.firstPointTaken = false;
    return true;
}
