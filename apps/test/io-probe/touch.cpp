/*
 * Drains the pending input events into a table of ten slots, which print() and draw() then read.
 * open() must have succeeded before process(), which uses the node unchecked. The selected slot
 * survives between calls, so records without a new slot number still go to the last one.
 */
#include "touch.h"

#include "gui.h"
#include "Host.h"
#include "Log.h"

#include <cstdio>

Touch::Touch(std::string device)
    : m_device(std::move(device))
{
}

Touch::~Touch() = default;

void Touch::open()
{
    m_node = openInputNode(host::path(m_device));
    if (!m_node)
        THROW_SYSTEM_ERROR("touch");
}

void Touch::process()
{
    input_event record {};
    while (m_node->read(record)) {
        if (record.type != EV_ABS)
            continue;
        if (record.code == ABS_MT_SLOT) {
            m_slot = record.value;
            continue;
        }
        if (m_slot < 0 || m_slot >= int32_t(m_slots.size()))
            continue;
        Slot& slot = m_slots[size_t(m_slot)];
        switch (record.code) {
        case ABS_MT_POSITION_Y:
            // A raw Y of 300 gives x = 150.
            slot.x = record.value / 2;
            break;
        case ABS_MT_POSITION_X:
            slot.y = record.value / 2;
            break;
        case ABS_MT_TRACKING_ID:
            // A tracking id of -1 ends the contact; the slot keeps its last position.
            slot.active = record.value != -1;
            break;
        default:
            break;
        }
    }
}

void Touch::print() const
{
    for (size_t i = 0; i < m_slots.size(); ++i)
        if (m_slots[i].active)
            std::printf(" %i: %4ix%4i ", int(i), m_slots[i].x, m_slots[i].y);
    std::printf("\033[0K\n");
}

void Touch::draw(StatusScreen& screen) const
{
    for (const Slot& slot : m_slots)
        if (slot.active)
            screen.drawTouch(slot.x, slot.y);
}
