#pragma once

// The device paths of the GUI's inputs and which device carries which key, shared by the GUI
// and the tool that writes input records into them under a test root.

#include <linux/input.h>

namespace inputdevices {

inline constexpr const char* keys1 = "/dev/input/by-path/platform-gpio-keys1-event";
inline constexpr const char* keys2 = "/dev/input/by-path/platform-gpio-keys2-event";
inline constexpr const char* powerKey = "/dev/input/by-path/platform-20cc000.snvs:snvs-powerkey-event";
inline constexpr const char* touchScreen = "/dev/input/touchscreen0";

// The soft and user keys on the first bank, the page, record and function keys on the second,
// the power key alone.
inline constexpr const char* deviceOfKey(int code)
{
    if (code == KEY_POWER)
        return powerKey;
    if (code == KEY_MENU || code == KEY_RECORD || code == KEY_SELECT)
        return keys2;
    return keys1;
}

} // namespace inputdevices
