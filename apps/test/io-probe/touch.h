#pragma once

// The reader of io-probe's touch screen: the multi-touch slots 0 to 9, drained without
// blocking once per cycle, printed as a text line or drawn as crosses. The panel's axes are
// crossed and halved to give screen coordinates.

#include "InputNode.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class StatusScreen;

class Touch {
public:
    struct Slot {
        int32_t x { 0 };
        int32_t y { 0 };
        bool active { false };
    };

    explicit Touch(std::string device);
    ~Touch();
    Touch(const Touch&) = delete;
    Touch& operator=(const Touch&) = delete;

    // Raises "touch" when the device cannot be opened.
    void open();
    void process();
    void print() const;
    void draw(StatusScreen& screen) const;

    const std::array<Slot, 10>& slots() const { return m_slots; }

private:
    std::string m_device;
    std::unique_ptr<InputNode> m_node;
    // Any value the device reports; only 0 to 9 take positions.
    int32_t m_slot { 0 };
    std::array<Slot, 10> m_slots {};
};
