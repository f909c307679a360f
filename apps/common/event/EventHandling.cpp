#include "EventHandling.h"

#include "Host.h"
#include "Log.h"

#include <cstdio>

namespace {

const char* const phaseNames[3] = { "TOUCH", "RELEASE", "MOVE" };

const char* absName(uint16_t code)
{
    switch (code) {
    case ABS_MT_SLOT:
        return "SLOT";
    case ABS_MT_POSITION_X:
        return "X";
    case ABS_MT_POSITION_Y:
        return "Y";
    case ABS_MT_TRACKING_ID:
        return "ID";
    default:
        static char number[16];
        std::snprintf(number, sizeof number, "%i", int(code));
        return number;
    }
}

} // namespace

EventHandling::EventHandling(const std::string& device, Clock& clock)
    : DelayedOpen(device, clock)
{
}

EventHandling::~EventHandling()
{
    close();
}

void EventHandling::setTouchCallback(const TouchCallback& callback)
{
    m_touchCallback = callback;
}

void EventHandling::setKeyCallback(const KeyCallback& callback)
{
    m_keyCallback = callback;
}

bool EventHandling::openDevice()
{
    // A restart without close() must not leave the old descriptor behind.
    close();
    m_node = openInputNode(host::path(device()), m_axes);
    return m_node != nullptr;
}

void EventHandling::close()
{
    m_node.reset();
}

void EventHandling::handleInput()
{
    // Closed: nothing is read until a restart opens the device again.
    if (!tryOpen() || !m_node)
        return;

    // pending: the current slot has something to deliver at the next frame end.
    bool pending = false;
    TouchEvent phase = MOVE;
    input_event event {};
    while (m_node->read(event)) {
        m_recordTime = event.time;
        switch (event.type) {
        case EV_ABS: {
            LOG(DebugAll, "%8.8s(%3i)", absName(event.code), event.value);
            if (event.code == ABS_MT_SLOT) {
                if (pending)
                    dispatchTouch(phase);
                phase = MOVE;
                pending = false;
                m_slot = event.value;
                break;
            }
            if (m_slot < 0 || m_slot >= slotCount)
                break; // only two fingers are tracked
            if (event.code == ABS_MT_POSITION_X && event.value != 0) {
                m_x[m_slot] = event.value / 2;
                pending = true;
            } else if (event.code == ABS_MT_POSITION_Y && event.value != 0) {
                m_y[m_slot] = event.value / 2;
                pending = true;
            } else if (event.code == ABS_MT_TRACKING_ID) {
                phase = event.value == -1 ? RELEASE : TOUCH;
                if (event.value == -1) {
                    if (!m_touchDown[m_slot]) {
                        // The touch brought no position and was never delivered: deliver
                        // it now, so the release that follows has a touch to end.
                        TouchEvent touch = TOUCH;
                        dispatchTouch(touch);
                    }
                    pending = true;
                }
            }
            break;
        }
        case EV_KEY:
            if (m_keyCallback)
                m_keyCallback(event);
            break;
        case EV_SYN:
            // pending stays set: a later frame end of this call delivers the slot again.
            if (pending)
                dispatchTouch(phase);
            break;
        default:
            break;
        }
    }
}

void EventHandling::dispatchTouch(TouchEvent& phase)
{
    if (m_touchCallback && !(phase == RELEASE && !m_touchDown[m_slot])) {
        LOG(DebugMost, "%i %8.8s @ %3ix%3i", m_slot, phaseNames[phase], m_y[m_slot], m_x[m_slot]);
        m_touchCallback(m_y[m_slot], m_x[m_slot], phase, m_slot);
    }
    if (phase == TOUCH)
        m_touchDown[m_slot] = true;
    else if (phase == RELEASE)
        m_touchDown[m_slot] = false;
    phase = MOVE;
}
