#include "InputEventHandling.h"

#include "widget-engine/Glue.h"
#include "widget-engine/GuiManager.h"

#include "Log.h"

#include <initializer_list>
#include <span>

namespace {

using KeyEntry = InputEventHandling::KeyEntry;

constexpr uint32_t keyWord(uint32_t code, uint32_t value) { return value | code << 8 | uint32_t(EV_KEY) << 24; }

// Release before press for every key: the lookup is a linear search in this order.
constexpr KeyEntry keyTable[] = {
    { keyWord(BTN_0, 0), 139, "Event_ButtonSoftULReleased" },
    { keyWord(BTN_0, 1), 138, "Event_ButtonSoftULPressed" },
    { keyWord(BTN_1, 0), 141, "Event_ButtonSoftUMReleased" },
    { keyWord(BTN_1, 1), 140, "Event_ButtonSoftUMPressed" },
    { keyWord(BTN_2, 0), 143, "Event_ButtonSoftURReleased" },
    { keyWord(BTN_2, 1), 142, "Event_ButtonSoftURPressed" },
    { keyWord(BTN_3, 0), 145, "Event_ButtonSoftLLReleased" },
    { keyWord(BTN_3, 1), 144, "Event_ButtonSoftLLPressed" },
    { keyWord(BTN_4, 0), 147, "Event_ButtonSoftLMReleased" },
    { keyWord(BTN_4, 1), 146, "Event_ButtonSoftLMPressed" },
    { keyWord(BTN_5, 0), 149, "Event_ButtonSoftLRReleased" },
    { keyWord(BTN_5, 1), 148, "Event_ButtonSoftLRPressed" },
    { keyWord(BTN_6, 0), 151, "Event_ButtonSoftUser1Released" },
    { keyWord(BTN_6, 1), 150, "Event_ButtonSoftUser1Pressed" },
    { keyWord(BTN_7, 0), 153, "Event_ButtonSoftUser2Released" },
    { keyWord(BTN_7, 1), 152, "Event_ButtonSoftUser2Pressed" },
    { keyWord(BTN_8, 0), 155, "Event_ButtonSoftUser3Released" },
    { keyWord(BTN_8, 1), 154, "Event_ButtonSoftUser3Pressed" },
    { keyWord(KEY_MENU, 0), 169, "Event_ButtonSoftPageReleased" },
    { keyWord(KEY_MENU, 1), 168, "Event_ButtonSoftPagePressed" },
    { keyWord(KEY_POWER, 0), 175, "Event_ButtonSoftPowerReleased" },
    { keyWord(KEY_POWER, 1), 174, "Event_ButtonSoftPowerPressed" },
    { keyWord(KEY_RECORD, 0), 171, "Event_ButtonSoftRecordReleased" },
    { keyWord(KEY_RECORD, 1), 170, "Event_ButtonSoftRecordPressed" },
    { keyWord(KEY_SELECT, 0), 173, "Event_ButtonSoftFunctionReleased" },
    { keyWord(KEY_SELECT, 1), 172, "Event_ButtonSoftFunctionPressed" },
};

// The table in use: the GUI's, unless a program of its own brings one.
std::span<const KeyEntry> keys { keyTable };

// When an input record was made, on the GUI's clock (the records' clock is the monotonic one);
// a record without a time (a simulated key, a writer that gives none) was made now.
uint32_t madeAt(const timeval& time)
{
    if (time.tv_sec == 0 && time.tv_usec == 0)
        return Engine::nowMs();
    return uint32_t(uint64_t(time.tv_sec) * 1000u + uint64_t(time.tv_usec) / 1000u);
}

// The six soft keys sit in two rows of three; upside down each swaps with its diagonal twin.
constexpr int firstSoftKey = BTN_0;
constexpr int lastSoftKey = BTN_5;

} // namespace

InputEventHandling::InputEventHandling(int width, int height, std::function<void()> onDivertedKey)
    : m_width(width)
    , m_height(height)
    , m_onDivertedKey(std::move(onDivertedKey))
{
    const auto key = [this](const input_event& event) { handleKey(event, false); };
    m_keys1.setKeyCallback(key);
    m_keys2.setKeyCallback(key);
    m_powerKey.setKeyCallback(key);
    // A host run's panel records beyond the screen are none a writer made.
    m_touchScreen.setAxes(touchPanelAxes(width, height));
    m_touchScreen.setTouchCallback([this](int x, int y, EventHandling::TouchEvent phase, int finger) {
        handleTouch(x, y, phase, finger, madeAt(m_touchScreen.recordTime()));
    });
    // The devices that are there already are opened now, not at the first frame: a writer that
    // comes once the GUI is ready finds its reader.
    for (EventHandling* device : { &m_keys1, &m_keys2, &m_touchScreen, &m_powerKey })
        device->tryOpen();
}

bool InputEventHandling::process(bool divertKeys, bool blockTouch, bool queryOnly, bool lock)
{
    if (queryOnly)
        return m_locked;
    m_blockTouch = divertKeys || blockTouch;
    m_divertKeys = divertKeys;
    if (lock && !m_locked)
        m_pressedWhileLocked = false;
    m_locked = lock;
    m_keys1.handleInput();
    m_keys2.handleInput();
    m_divertKeys = false;
    m_touchScreen.handleInput();
    m_blockTouch = false;
    m_powerKey.handleInput();
    return m_locked;
}

void InputEventHandling::simulateKey(uint32_t word)
{
    input_event event {};
    event.value = int32_t(word & 0xff);
    event.code = uint16_t((word >> 8) & 0xffff);
    event.type = uint16_t(word >> 24);
    handleKey(event, true);
}

void InputEventHandling::simulateEvent(uint32_t event)
{
    for (const KeyEntry& entry : keys)
        if (entry.event == event)
            simulateKey(entry.word);
}

void InputEventHandling::setKeyEvent(uint32_t event, uint32_t extra)
{
    if (extra != 0)
        m_extraEvents[event] = extra;
    else
        m_extraEvents.erase(event);
}

void InputEventHandling::useKeyTable(const KeyEntry* table, std::size_t count)
{
    keys = { table, count };
}

uint32_t InputEventHandling::lookupKey(uint32_t word, const char** name)
{
    for (const KeyEntry& entry : keys)
        if (entry.word == word) {
            if (name)
                *name = entry.name;
            return entry.event;
        }
    return 0;
}

void InputEventHandling::handleKey(const input_event& event, bool simulated)
{
    if (m_divertKeys) {
        if (m_onDivertedKey)
            m_onDivertedKey();
        return;
    }
    int code = event.code;
    if (m_rotated180 && code >= firstSoftKey && code <= lastSoftKey)
        code = firstSoftKey + lastSoftKey - code;
    if (m_locked) {
        if (event.value == 1) {
            m_pressedWhileLocked = true;
            return;
        }
        if (event.value == 0 && m_pressedWhileLocked) {
            m_locked = false;
            m_unlockCode = code;
            return;
        }
    }
    // Values beyond a byte (auto-repeat is 2) must not alias a table word.
    if (event.value < 0 || event.value > 0xff)
        return;
    const char* name = nullptr;
    const uint32_t id = lookupKey(uint32_t(event.value) | uint32_t(code) << 8 | uint32_t(event.type) << 24, &name);
    if (id == 0)
        return;
    LOG(LogAll, "%s Key: %s", simulated ? "SIMULATE" : "USER", name);
    // The key's code pairs its release with its press: a page that missed one misses both.
    Engine::GuiManager& gui = Engine::GuiManager::instance();
    const uint32_t key = uint32_t(code) + 1;
    const bool press = event.value != 0;
    const uint32_t at = madeAt(event.time);
    if (const auto extra = m_extraEvents.find(id); extra != m_extraEvents.end())
        gui.postInput(extra->second, key, press, at, id);
    gui.postInput(id, key, press, at);
}

void InputEventHandling::handleTouch(int x, int y, EventHandling::TouchEvent phase, int finger, uint32_t atMs)
{
    if (m_blockTouch)
        return;
    // width - 1 - x keeps an edge touch on the screen (width - x would leave it).
    if (m_rotated180) {
        x = m_width - 1 - x;
        y = m_height - 1 - y;
    }
    const Engine::TouchPoint point { x, y, int32_t(phase), finger };
    if (phase != EventHandling::MOVE)
        LOG(LogAll, "USER Touch: %s/%i at %ix%i", phase == EventHandling::TOUCH ? "touch" : "release", finger, x, y);
    if (m_locked) {
        if (phase == EventHandling::TOUCH) {
            m_pressedWhileLocked = true;
        } else if (phase == EventHandling::RELEASE && m_pressedWhileLocked) {
            m_locked = false;
            m_unlockCode = touchUnlockCode;
        }
        return;
    }
    Engine::GuiManager::instance().handleTouch(point, atMs);
}
