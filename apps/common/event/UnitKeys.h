#pragma once
// The unit's keys by their evdev codes (Linux input), in the order of the enumeration
// ButtonName: key i is named by ButtonName value i + 1 (value 0 is None). The hardware
// controller keeps a list entry per key in this order; tools/gui-inject takes keys by name.

#include <cstdint>
#include <linux/input.h>

namespace unitkeys {

inline constexpr uint16_t codes[] = {
    KEY_RECORD, KEY_MENU, BTN_0, BTN_1, BTN_2, BTN_3, BTN_4, BTN_5, KEY_SELECT, KEY_POWER, BTN_6, BTN_7, BTN_8,
};

} // namespace unitkeys
