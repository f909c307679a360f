#pragma once

// One manual calibration of a lens axis over the radio link: the user drives the motor with
// the force pad to one end of the lens, confirms, drives it to the other end and confirms
// again. The object holds where the calibration stands and gives the two-byte payload of each
// manual-calibration command the radio parts send. While it runs the force pad drives the
// calibrated axis; when it stops, every control element gets its earlier axis back.

#include "gen/BlockSet.h"

#include <cstdint>
#include <functional>
#include <vector>

class ManualCalibration {
public:
    // Takes the axis at the start (and the kept value at the stop), assigns the force pad to
    // it and returns the force pad's earlier axis.
    using ExchangeHook = std::function<int(int)>;
    // The control element driving an axis: 0 knob, 1 slider, 2 force pad, else none.
    using AssignmentHook = std::function<int(int)>;

    enum State : int {
        Started = 0,
        SendingSpeed = 1,
        FirstPoint = 2,
        SecondPoint = 3,
    };

    // The calibration ends in MemMotors and the control elements' assignments in
    // MemPersistent of the program's blocks.
    ManualCalibration(const gen::BlockSet& blocks, ExchangeHook exchange, AssignmentHook assignment);

    // Ignored while a calibration runs.
    void start(int slot, int axis);
    // The user confirmed a point.
    void preparePoint();
    // The driving input of the calibrated axis, -1..1, as a speed step -5..5. While the latch
    // is set a change of direction is awaited.
    void updateSpeed(uint8_t& reversalLatch, float input);
    void appendMessage(std::vector<uint8_t>& bytes);
    void stop();
    void stopIfActive();

    int slot() const { return m_slot; }
    int axis() const { return m_axis; }
    bool isActive() const { return m_active != 0; }
    int state() const { return m_state; }
    int8_t speed() const { return m_speed; }
    int8_t lastSpeed() const { return m_lastSpeed; }
    void setPointData(uint8_t first, uint8_t second);

private:
    static constexpr int noControlElement = 3;

    int m_state { Started };
    int m_active { 0 };
    int m_keptValue { 0 };
    int m_axis { 0 };
    int m_controlElement { noControlElement };
    int m_slot { -1 };
    uint8_t m_reserved { 0 };
    uint8_t m_pointCounter { 0 };
    int8_t m_speed { 0 };
    int8_t m_lastSpeed { 0 };
    uint8_t m_pointData[2] {};
    const gen::BlockSet* m_blocks;
    ExchangeHook m_exchange;
    AssignmentHook m_assignment;
};
