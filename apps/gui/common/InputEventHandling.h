#pragma once

// The GUI's four input devices (two banks of gpio keys, the power key, the touch screen)
// turned into GUI events and touches for the GUI manager. Keys go through a fixed table of
// key words; touches and the six soft keys are mirrored when the screen is upside down; a
// touch lock swallows the first press and release; the gpio keys can be diverted to a
// callback for one poll. Under a test root every device is a FIFO of input records.

#include "EventHandling.h"
#include "InputDevices.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <linux/input.h>
#include <map>

class InputEventHandling {
public:
    // One row of the key table: a key word and the GUI event it posts.
    struct KeyEntry {
        uint32_t word;
        uint32_t event;
        const char* name;
    };
    // Replaces the GUI's key table for the whole process; the table must outlive every use.
    static void useKeyTable(const KeyEntry* table, std::size_t count);

    // What a touch-screen press and release that ends a lock leaves in unlockCode.
    static constexpr int touchUnlockCode = BTN_TOUCH;

    // width and height: the screen in touch coordinates, the mirror's extent.
    InputEventHandling(int width, int height, std::function<void()> onDivertedKey);
    InputEventHandling(const InputEventHandling&) = delete;
    InputEventHandling& operator=(const InputEventHandling&) = delete;

    // One poll of every device; gives the lock state, which a press and release may have
    // cleared. The caller hands the answer back as lock next time.
    bool process(bool divertKeys, bool blockTouch, bool queryOnly, bool lock);
    // A key word: value in bits 0..7, code in bits 8..23, type in bits 24..31.
    void simulateKey(uint32_t keyWord);
    // Every key word of the table whose GUI event is event, each through simulateKey.
    void simulateEvent(uint32_t event);
    // Posting event from a key posts extra first; extra 0 removes the binding.
    void setKeyEvent(uint32_t event, uint32_t extra);

    void setRotated180(bool on) { m_rotated180 = on; }
    bool isRotated180() const { return m_rotated180; }
    bool isLocked() const { return m_locked; }
    int unlockCode() const { return m_unlockCode; }

    // The GUI event of a key word, or 0 when the table has none; name receives its text.
    static uint32_t lookupKey(uint32_t keyWord, const char** name = nullptr);

private:
    void handleKey(const input_event& event, bool simulated);
    void handleTouch(int x, int y, EventHandling::TouchEvent phase, int finger, uint32_t atMs);

    EventHandling m_keys1 { inputdevices::keys1 };
    EventHandling m_keys2 { inputdevices::keys2 };
    EventHandling m_powerKey { inputdevices::powerKey };
    EventHandling m_touchScreen { inputdevices::touchScreen };
    int m_width;
    int m_height;
    std::function<void()> m_onDivertedKey;
    bool m_rotated180 { false };
    bool m_divertKeys { false };
    bool m_blockTouch { false };
    bool m_locked { false };
    int m_unlockCode { 0 };
    bool m_pressedWhileLocked { false };
    std::map<uint32_t, uint32_t> m_extraEvents;
};
