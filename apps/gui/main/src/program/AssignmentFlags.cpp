#include "AssignmentFlags.h"

#include "Log.h"
#include "SetAndPost.h"
#include "backend/BrokerLink.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <cstring>

namespace {

// Bits of gen::Axis values.
constexpr uint16_t offFocusIrisZoom = 0x000F;
constexpr uint16_t aux = 0x0010;
constexpr uint16_t zvj = 0x0020;
constexpr uint16_t filter = 0x0040;
constexpr uint16_t manualTStop = 0x0080;
constexpr uint16_t manualFocalLength = 0x0100;
constexpr uint32_t maskBits = 16;

struct Control {
    const char* name;
    uint8_t (&flags)[2];
    uint32_t flagsEvent;
    gen::Axis& assignment;
    uint32_t assignmentEvent;
};

void apply(const Control& control, uint16_t mask, BrokerLink& link)
{
    std::memcpy(control.flags, &mask, sizeof mask);
    link.post(control.flagsEvent);
    const auto value = uint32_t(control.assignment);
    // Any writer may have stored any number here (a damaged settings file, a peer): a value
    // that names no axis of the mask is taken as one the mask does not allow.
    if (value >= maskBits)
        LOG(Warn, "%s holds %d, which names no axis; it is set to Off", control.name, int32_t(value));
    else if (mask & (1u << value))
        return;
    if (storeChanged(control.assignment, gen::Axis::Off))
        link.post(control.assignmentEvent);
}

} // namespace

void updateAssignmentFlags(const gen::BlockSet& blocks, BrokerLink& link)
{
    auto& gui = blocks.get<gen::MemGuiLocal>();
    auto& persistent = blocks.get<gen::MemPersistent>();
    const uint16_t cinefade = blocks.get<gen::MemExternalDevices>().CinefadeAvailable ? filter : 0;
    const uint16_t nextZvj = persistent.EnableNextZxqFeatures ? zvj : 0;

    apply({ "KnobAssignment", gui.KnobAssignmentFlags, gen::VarKnobAssignmentFlagsChanged, persistent.KnobAssignment,
            gen::VarKnobAssignmentChanged },
          uint16_t(offFocusIrisZoom | aux | cinefade), link);
    apply({ "SliderAssignment", gui.SliderAssignmentFlags, gen::VarSliderAssignmentFlagsChanged,
            persistent.SliderAssignment, gen::VarSliderAssignmentChanged },
          uint16_t(offFocusIrisZoom | nextZvj | aux | manualTStop | cinefade), link);
    apply({ "ForcePadAssignment", gui.ForcePadAssignmentFlags, gen::VarForcePadAssignmentFlagsChanged,
            persistent.ForcePadAssignment, gen::VarForcePadAssignmentChanged },
          uint16_t(offFocusIrisZoom | aux | manualFocalLength | cinefade), link);
}
