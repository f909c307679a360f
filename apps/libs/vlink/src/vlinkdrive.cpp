#include "vlinkdrive.h"

namespace {

struct AxisEntry {
    VLinkDataTypes::Axis axis;
    const char* name;
    uint32_t functionKey;
};
constexpr AxisEntry axes[] = {
    { VLinkDataTypes::Focus, "Focus", VLinkKeyFocus },
    { VLinkDataTypes::Iris, "Iris", VLinkKeyIris },
    { VLinkDataTypes::Zoom, "Zoom", VLinkKeyZoom },
    { VLinkDataTypes::AUX, "AUX", VLinkKeyAux },
    { VLinkDataTypes::Filter, "Cinefade/NdFilter", VLinkKeyFilter },
};

const AxisEntry* entryOf(VLinkDataTypes::Axis axis)
{
    for (const AxisEntry& entry : axes) {
        if (entry.axis == axis)
            return &entry;
    }
    return nullptr;
}

} // namespace

VLinkMotor::VLinkMotor(VLinkDataTypes::Axis axis)
    : m_axis(axis)
{
}

void VLinkMotor::clear()
{
    m_slot = nullptr;
    m_controlled = false;
}

const char* VLinkMotor::axisName() const
{
    const AxisEntry* entry = entryOf(m_axis);
    return entry ? entry->name : "Off";
}

uint32_t VLinkMotor::functionKey() const
{
    const AxisEntry* entry = entryOf(m_axis);
    return entry ? entry->functionKey : VLinkNoFunctionKey;
}

void VLinkMotor::sendValueE(uint8_t code)
{
    if (!m_slot)
        return;
    m_slot->valueE = code & 0x0F;
    m_slot->pending |= VLinkPendingValueE;
}

void VLinkMotor::requestSpecial(uint8_t bits)
{
    if (m_slot)
        m_slot->specialFlags |= bits & 0x07;
}
