#pragma once

// The 19 blocks motor-hub works with, in the order it opens them.

#include "StartupContext.h"

#include "gen/Blocks.h"

#include <span>

namespace motorhub {

std::span<BlockRecord> blocks();

// The data of a block; null until the start-up routine has mapped it.
void* blockData(const char* name);
template <typename Block>
Block* block()
{
    return static_cast<Block*>(blockData(gen::BlockTraits<Block>::name));
}

} // namespace motorhub
