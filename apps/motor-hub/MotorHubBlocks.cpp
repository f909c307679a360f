#include "MotorHubBlocks.h"

#include <cstring>
#include <iterator>

namespace motorhub {

namespace {

#define HU_BLOCK(Block) { #Block, uint32_t(sizeof(gen::Block)) }

// In the order of opening.
BlockRecord records[] = {
    HU_BLOCK(MemScalePlanner), HU_BLOCK(MemExternalDevices), HU_BLOCK(MemMotors),   HU_BLOCK(MemPersistent),
    HU_BLOCK(MemDebug),        HU_BLOCK(MemDynamic),         HU_BLOCK(MemDistanceMeasure), HU_BLOCK(MemStatic),
    HU_BLOCK(MemServiceMode),  HU_BLOCK(MemCamera),          HU_BLOCK(MemLens),     HU_BLOCK(MemLensProgramming),
    HU_BLOCK(MemHwControl),    HU_BLOCK(MemLensMarkers),     HU_BLOCK(MemGuiLocal), HU_BLOCK(MemUserSetups),
    HU_BLOCK(MemTestautomation), HU_BLOCK(MemDiopter),       HU_BLOCK(MemApp),
};

#undef HU_BLOCK

const char* const names[] = {
    "MemScalePlanner", "MemExternalDevices", "MemMotors",     "MemPersistent",     "MemDebug",
    "MemDynamic",      "MemDistanceMeasure", "MemStatic",     "MemServiceMode",    "MemCamera",
    "MemLens",         "MemLensProgramming", "MemHwControl",  "MemLensMarkers",    "MemGuiLocal",
    "MemUserSetups",   "MemTestautomation",  "MemDiopter",    "MemApp",
};
static_assert(std::size(names) == std::size(records));

} // namespace

std::span<BlockRecord> blocks()
{
    return records;
}

void* blockData(const char* name)
{
    for (size_t i = 0; i < std::size(names); ++i)
        if (std::strcmp(names[i], name) == 0)
            return records[i].data;
    return nullptr;
}

} // namespace motorhub
