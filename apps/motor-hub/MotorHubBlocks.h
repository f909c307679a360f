#pragma once

// The 19 blocks motor-hub works with, in the order it opens them.

#include "gen/ModelTypes.h"

#include <span>

namespace motorhub {

std::span<const gen::BlockInfo> blocks();

} // namespace motorhub
