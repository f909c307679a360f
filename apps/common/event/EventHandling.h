#pragma once

// Reads one evdev input device (keys, power key, touch screen) without blocking and turns
// its records into key calls, passed on as read, and touch calls for up to two fingers
// (multi-touch protocol B), condensed into TOUCH, MOVE and RELEASE with halved coordinates.
// Polled by its owner; the device is opened through DelayedOpen, so it may appear late.
// Under a test root the device node is a FIFO carrying host input records (InputNode.h).

#include "DelayedOpen.h"
#include "InputNode.h"

#include <functional>
#include <linux/input.h>
#include <memory>
#include <string>

class EventHandling : public DelayedOpen {
public:
    enum TouchEvent : int { TOUCH = 0, RELEASE = 1, MOVE = 2 };

    // (first coordinate: half the Y position, second: half the X position, phase, slot)
    using TouchCallback = std::function<void(int, int, TouchEvent, int)>;
    using KeyCallback = std::function<void(const input_event&)>;

    // device: the device path on the unit, joined with the root when opened.
    explicit EventHandling(const std::string& device, Clock& clock = systemClock());
    ~EventHandling() override;

    void setTouchCallback(const TouchCallback& callback);
    // The axes the node reports and their ranges (a touch screen's: touchPanelAxes), taken
    // when it is opened next.
    void setAxes(const InputAxes& axes) { m_axes = axes; }
    void setKeyCallback(const KeyCallback& callback);

    // Reads and dispatches everything waiting; returns at once while the device is absent.
    void handleInput();
    // Closes the device; restart() makes the next handleInput() open it again.
    void close();
    // When the record being dispatched was made (zero: a writer that gives no time), for the
    // callbacks.
    const timeval& recordTime() const { return m_recordTime; }

protected:
    bool openDevice() override;

private:
    static constexpr int slotCount = 2;

    void dispatchTouch(TouchEvent& phase);

    std::unique_ptr<InputNode> m_node;
    InputAxes m_axes;
    int m_y[slotCount] {};
    int m_x[slotCount] {};
    bool m_touchDown[slotCount] {};
    int m_slot { 0 };
    timeval m_recordTime {};
    TouchCallback m_touchCallback;
    KeyCallback m_keyCallback;
};
