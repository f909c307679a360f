#pragma once

// The 19 blocks motor-hub works with, in the order it opens them.

#include "StartupContext.h"

#include "gen/Blocks.h"

#include <span>

namespace motorhub {

std::span<const gen::BlockInfo> blocks();

// The data of a block; null until the start-up routine has mapped it.
template <typename Block>
Block* block()
{
    return startupBlocks().find<Block>();
}

} // namespace motorhub
