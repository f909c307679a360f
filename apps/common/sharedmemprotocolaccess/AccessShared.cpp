#include "AccessShared.h"
#include "SharedMemProtocolAccess.h"

#include "Log.h"

#include <cstdlib>

namespace protocolaccess {

namespace {

SharedMemProtocolAccess::Blocks handedOver;

template <typename Block>
Block& mapped(Block* block)
{
    if (!block)
        RAISE_ERROR("SharedMemProtocolAccess: block %s not handed over", gen::BlockTraits<Block>::name);
    return *block;
}

} // namespace

gen::MemCamera& camera() { return mapped(handedOver.calculations.camera); }
gen::MemDynamic& dynamic() { return mapped(handedOver.calculations.dynamic); }
gen::MemPersistent& persistent() { return mapped(handedOver.calculations.persistent); }
gen::MemMotors& motors() { return mapped(handedOver.calculations.motors); }
gen::MemLens& lens() { return mapped(handedOver.calculations.lens); }
gen::MemLensProgramming& lensProgramming() { return mapped(handedOver.calculations.lensProgramming); }
gen::MemDiopter& diopter() { return mapped(handedOver.calculations.diopter); }
gen::MemExternalDevices& externalDevices() { return mapped(handedOver.calculations.externalDevices); }
gen::MemGuiLocal& guiLocal() { return mapped(handedOver.calculations.guiLocal); }
gen::MemDistanceMeasure& distanceMeasure() { return mapped(handedOver.distanceMeasure); }
gen::MemDebug& debug() { return mapped(handedOver.debug); }
gen::MemStatic& statics() { return mapped(handedOver.statics); }

bool showsFeetFocusScale()
{
    const gen::DisplayUnit shown = persistent().DisplayUnit;
    return shown == gen::DisplayUnit::Feet
           || (shown == gen::DisplayUnit::Default && camera().CamUnit == gen::LenUnit::Feet);
}

std::optional<long long> leadingNumber(std::string_view text)
{
    // strtoll wants a terminated text; the fields are not always terminated.
    const std::string copy(text);
    const char* start = copy.c_str();
    char* end = nullptr;
    // Beyond the range strtoll gives its nearest end, which equals no camera value.
    const long long value = std::strtoll(start, &end, 10);
    if (end == start)
        return std::nullopt;
    return value;
}

} // namespace protocolaccess

void SharedMemProtocolAccess::setSharedBlocks(const Blocks& blocks)
{
    protocolaccess::handedOver = blocks;
    Calculations::setSharedBlocks(blocks.calculations);
}
