#pragma once

// The reader of one of io-probe's key devices: drained without blocking once per cycle, then
// printed as a text line or drawn into the status screen's frame. BTN_0 to BTN_4 light an
// LED while held.

#include "InputNode.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Leds;
class StatusScreen;

class Buttons {
public:
    explicit Buttons(std::string device);
    ~Buttons();
    Buttons(const Buttons&) = delete;
    Buttons& operator=(const Buttons&) = delete;

    // Raises "buttons" when the device cannot be opened.
    void open();
    // Reads every queued record; with LEDs, BTN_0 to BTN_4 switch theirs. An LED that fails
    // leaves at once, with its key neither added nor removed.
    void process(Leds* leds);
    void print() const;
    void draw(StatusScreen& screen) const;

    // One entry per press or repeat since the key's release, in event order.
    const std::vector<uint16_t>& pressed() const { return m_pressed; }

private:
    std::string m_device;
    std::unique_ptr<InputNode> m_node;
    std::vector<uint16_t> m_pressed;
};
