/*
 * Drives one LED channel from a requested level or raw brightness to the number written in its
 * file. setBrightness() and setLevel() record the target, the brightness to fade from and the
 * start time, then call update(), which works out the value due now and hands it to write().
 * Further fade steps come from repeated update() calls, since no timer runs here. The constructor
 * leaves the file closed: until open() succeeds, targets are recorded but nothing is written.
 */
#include "led.h"

#include "AttributeFile.h"
#include "Log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr int64_t nanosPerMilli = 1000000;

} // namespace

Led::Led(std::string name, uint32_t lowest, uint32_t highest, int steps, bool linear, bool inverted, Clock& clock)
    : m_name(std::move(name))
    , m_lowest(lowest)
    , m_highest(highest)
    , m_steps(steps)
    , m_linear(linear)
    , m_inverted(inverted)
    , m_clock(clock)
    , m_fadeStart(clock.now())
    , m_levels(size_t(std::max(steps, 0) + 1))
{
    // Each level is the same factor below the next, so the steps look even to the eye.
    const uint32_t ratio = m_highest / std::max(m_lowest, 1u);
    // With lowest 1, highest 255 and 7 steps the factor is about 0.5, so the table from entry 7
    // down to 0 holds 255, 127, 63, 31, 15, 7, 3, 1.
    const float factor = float(std::exp(-std::log(double(ratio)) / (steps + 1)));
    float f = float(m_highest);
    for (int k = steps; k >= 0; --k) {
        m_levels[size_t(k)] = int(f);
        f *= factor;
    }
}

Led::~Led()
{
    close();
}

void Led::open()
{
    m_file = AttributeFile::open("/sys/class/leds/" + m_name + "/brightness");
    if (!m_file)
        LOG(Error, "open %s", m_name.c_str());
}

void Led::close()
{
    m_file.reset();
}

void Led::write(int value)
{
    char text[16];
    // Inverted, a highest of 255 turns value 255 into "0" and value 0 into "255";
    // m_currentBrightness keeps the value before inversion.
    const int length = std::snprintf(text, sizeof text, "%u", m_inverted ? unsigned(m_highest - unsigned(value)) : unsigned(value));
    m_currentBrightness = value;
    if (m_file->write(std::string_view(text, size_t(length))))
        return;
    LOG(Error, "write %s", m_name.c_str());
    close();
    // The count is never reset, so failures add up over the object's life. After the third the
    // file stays closed and update() returns early.
    ++m_failCount;
    if (m_failCount > 2)
        LOG(Error, "%s permanently failed", m_name.c_str());
    else
        open();
}

void Led::setFadeTime(int64_t milliseconds)
{
    // A brightness reached stays: a longer fade time must not turn the last jump into a fade
    // that starts again from its old value.
    if (m_currentBrightness == m_targetBrightness)
        m_fadeStart = m_clock.now() - milliseconds * nanosPerMilli;
    m_fadeTime = milliseconds;
    update();
}

void Led::setBrightness(int value)
{
    if (value == m_targetBrightness)
        return;
    m_targetBrightness = std::min(int(m_highest), value);
    if (m_linear) {
        m_level = m_highest == 0 ? 0 : int((m_highest / 2 + unsigned(m_steps) * unsigned(m_targetBrightness)) / m_highest);
    } else {
        int k = 0;
        // Stops at the first midpoint above the value: with levels 63, 127 and 255 at entries 5 to
        // 7, 100 lies between the midpoints 95 and 191 and gives level 6.
        while (k < m_steps && !(value < (m_levels[size_t(k)] + m_levels[size_t(k) + 1]) / 2))
            ++k;
        m_level = k;
    }
    m_fadeFrom = std::max(m_currentBrightness, 0);
    m_fadeStart = m_clock.now();
    update();
}

void Led::setLevel(int index, bool immediate)
{
    if (index == m_level)
        return;
    m_level = std::clamp(index, 0, m_steps);
    int target = 0;
    // Level 0 means off, brightness 0, even though entry 0 of the table may hold more.
    if (m_level != 0 && m_steps > 0)
        target = m_linear ? int(m_highest * unsigned(m_level) / unsigned(m_steps)) : m_levels[size_t(m_level)];
    m_targetBrightness = std::min(target, int(m_highest));
    m_fadeFrom = std::max(m_currentBrightness, 0);
    m_fadeStart = m_clock.now() - (immediate ? m_fadeTime * nanosPerMilli : 0);
    update();
}

void Led::update()
{
    const int64_t elapsed = m_clock.now() - m_fadeStart;
    if (!m_file)
        return;
    if (m_fadeTime != 0 && elapsed < m_fadeTime * nanosPerMilli) {
        const int64_t ms = elapsed / nanosPerMilli;
        // From 0 to 200 over 1000 ms, 250 ms in gives 50.
        const int b = int(m_fadeFrom + (int64_t(m_targetBrightness) - m_fadeFrom) * ms / m_fadeTime);
        if (b != m_currentBrightness)
            write(b);
    } else if (m_currentBrightness != m_targetBrightness) {
        write(m_targetBrightness);
    }
}
