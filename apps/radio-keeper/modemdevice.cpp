#include "modemdevice.h"

#include "Log.h"
#include "SetAndPost.h"

#include "gen/EventIds.h"

namespace {

void publishState(gen::MemDynamic& dynamic, gen::RadioStates state)
{
    setAndPost(dynamic.RadioState, Notify { gen::VarRadioStateChanged, 0, 0 }, state);
}

} // namespace

ModemDevice::ModemDevice(const gen::BlockSet& blockSet, const char* path)
    : blocks(blockSet)
    , devicePath(path)
{
    publishState(blocks.get<gen::MemDynamic>(), gen::RadioStates::Listening);
}

ModemDevice::~ModemDevice() { publishState(blocks.get<gen::MemDynamic>(), gen::RadioStates::Unknown); }

void ModemDevice::selectRegion(int32_t region)
{
    for (size_t code = 0; code < REGION_TABLE.size(); ++code) {
        if (REGION_TABLE[code] == region) {
            regionIndex = int32_t(code);
            return;
        }
    }
    const char* text = gen::enumText(gen::RadioRegion(uint32_t(region)));
    RAISE_ERROR("No such region in REGION_TABLE: %s", text ? text : std::to_string(region).c_str());
}

void ModemDevice::setRadioState(gen::MemDynamic& dynamic, int32_t state)
{
    const auto value = gen::RadioStates(uint32_t(state));
    if (dynamic.RadioState != value) {
        const char* text = gen::enumText(value);
        LOG(LogLight, "Radio state set to: %s ", text ? text : std::to_string(state).c_str());
    }
    publishState(dynamic, value);
}
