#pragma once

// One send round of the distance-device set, as the protocol's periodic step runs it.

#include "SharedRadioParts.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace accesstest {

using Items = std::vector<std::pair<int, std::vector<uint8_t>>>;

// Every item the set gives out this round, as (code, payload); with clear, the sent items
// then count as acknowledged.
inline Items deviceSetRound(SharedRadioParts& parts, bool clear)
{
    Items items;
    uint8_t code = 0;
    std::vector<uint8_t> payload;
    while (parts.makeDeviceSetItem(code, payload)) {
        items.push_back({ code, payload });
        payload.clear();
    }
    if (clear)
        parts.clearSentDistanceItems();
    return items;
}

} // namespace accesstest
