#pragma once

// The CAN manager's motor-bus manager: the bus wrapper with the axis handling behind it. It
// post-processes every drive's demand (knob limit, drive modes) and teaches the knob limit.

#include "vlinkwrapper.h"

#include <functional>

class AxisHandling;

class VLinkManager final : public VLinkWrapper {
public:
    VLinkManager(SendFunction send, std::function<void()> updateFinished, std::function<bool()> debugQuery,
                 AxisHandling* axisHandling);

    void controlAxis(int driveIndex, float& demand, int& mode) override;
    // One press of the knob-limit setting; false without a knob-value hook.
    bool setKnobLimitPoint();

    std::function<float()> knobValueHook;

private:
    AxisHandling* m_axisHandling;
};
