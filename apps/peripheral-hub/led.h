#pragma once

// One LED channel of the LED class: its brightness file "/sys/class/leds/<name>/brightness",
// a table of levels (exponentially spaced, or linear), a linear fade from the brightness
// shown to a new one over a set time, and an inverted mode for channels that light at 0.
// A failed write reopens the file; after the third the LED gives up for good.

#include "DelayedOpen.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AttributeFile;

class Led {
public:
    using Clock = DelayedOpen::Clock;

    Led(std::string name, uint32_t lowest, uint32_t highest, int steps, bool linear, bool inverted,
        Clock& clock = DelayedOpen::systemClock());
    ~Led();
    Led(const Led&) = delete;
    Led& operator=(const Led&) = delete;

    void open();
    void close();

    void setFadeTime(int64_t milliseconds);
    // A raw brightness, fading over the fade time.
    void setBrightness(int value);
    // A level of the table; immediate ends the fade at once.
    void setLevel(int index, bool immediate);
    // Writes what the fade shows now; called on every pass of the loop.
    void update();

    const std::string& name() const { return m_name; }
    uint32_t highest() const { return m_highest; }
    int steps() const { return m_steps; }
    int targetBrightness() const { return m_targetBrightness; }
    int currentBrightness() const { return m_currentBrightness; }
    int level() const { return m_level; }
    const std::vector<int>& levels() const { return m_levels; }
    bool isOpen() const { return m_file != nullptr; }

private:
    void write(int value);

    std::string m_name;
    uint32_t m_lowest;
    uint32_t m_highest;
    int m_steps;
    bool m_linear;
    bool m_inverted;
    Clock& m_clock;
    int m_currentBrightness { -1 };
    int m_fadeFrom { 0 };
    int m_targetBrightness { -1 };
    int m_level { -1 };
    int64_t m_fadeTime { 0 };
    int64_t m_fadeStart { 0 };
    uint8_t m_failCount { 0 };
    std::unique_ptr<AttributeFile> m_file;
    std::vector<int> m_levels;
};
