#pragma once

// Inside the library: the blocks handed over by setSharedBlocks, and the inputs that the
// publishing operations cache between calls.

#include "SharedBlocks.h"

#include "gen/Blocks.h"

#include <climits>
#include <optional>

namespace Calculations::shared {

gen::MemPersistent& persistent();
gen::MemDynamic& dynamic();
gen::MemCamera& camera();
gen::MemLens& lens();
gen::MemMotors& motors();
gen::MemGuiLocal& guiLocal();
gen::MemLensProgramming& lensProgramming();
gen::MemDiopter& diopter();
gen::MemExternalDevices& externalDevices();

struct CachedInputs {
    // The filter's last sync reference; none before the first update.
    std::optional<int> filterCode;
    // The lens whose static entrance pupil was last published: its zoom range in whole
    // millimetres (a prime's focal length twice) and its lens series.
    int pupilLow { INT_MIN };
    int pupilHigh { INT_MIN };
    int pupilSeries { -1 };
};

CachedInputs& cachedInputs();

} // namespace Calculations::shared
