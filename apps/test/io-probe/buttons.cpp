#include "buttons.h"

#include "gui.h"
#include "Host.h"
#include "leds.h"
#include "Log.h"

#include <algorithm>
#include <cstdio>

namespace {

// BTN_0 to BTN_4 and the LED each lights.
constexpr const char* feedbackLeds[] = { "run_r", "run_g", "run_b", "key-top", "key-bottom" };

const char* feedbackLed(uint16_t code)
{
    return code >= BTN_0 && code <= BTN_4 ? feedbackLeds[code - BTN_0] : nullptr;
}

} // namespace

Buttons::Buttons(std::string device)
    : m_device(std::move(device))
{
}

Buttons::~Buttons() = default;

void Buttons::open()
{
    m_node = openInputNode(host::path(m_device));
    if (!m_node)
        THROW_SYSTEM_ERROR("buttons");
}

void Buttons::process(Leds* leds)
{
    input_event record {};
    while (m_node->read(record)) {
        if (record.type != EV_KEY)
            continue;
        const char* led = leds ? feedbackLed(record.code) : nullptr;
        if (record.value != 0) {
            if (led)
                leds->set(led, 255);
            m_pressed.push_back(record.code);
        } else {
            if (led)
                leds->set(led, 0);
            std::erase(m_pressed, record.code);
        }
    }
}

void Buttons::print() const
{
    for (uint16_t code : m_pressed) {
        if (code >= BTN_0 && code <= BTN_9)
            std::printf(" BTN_%c ", char('0' + (code - BTN_0)));
        else
            std::printf(" %04x ", code);
    }
    std::printf("\033[0K\n");
}

void Buttons::draw(StatusScreen& screen) const
{
    for (uint16_t code : m_pressed)
        screen.showKey(code);
}
