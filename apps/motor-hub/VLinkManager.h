#pragma once

// The CAN manager's motor-bus manager: the bus wrapper with the axis handling behind it. It
// post-processes every drive's demand (knob limit, drive modes) and teaches the knob limit.

#include "vlinkwrapper.h"

#include "gen/BlockSet.h"

#include <functional>

class AxisHandling;

class VLinkManager final : public VLinkWrapper {
public:
    // The drive modes follow the assignments in MemPersistent of the program's blocks.
    VLinkManager(const gen::BlockSet& blocks, SendFunction send, std::function<void()> updateFinished,
                 std::function<bool()> debugQuery, AxisHandling* axisHandling);

    void controlAxis(int driveIndex, float& demand, int& mode) override;
    // One press of the knob-limit setting; false without a knob-value hook.
    bool setKnobLimitPoint();

    std::function<float()> knobValueHook;

private:
    const gen::BlockSet& m_blocks;
    AxisHandling* m_axisHandling;
};
