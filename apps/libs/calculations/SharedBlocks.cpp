/*
 * Keeps one file-wide set of block pointers and the publishing cache beside it. setSharedBlocks
 * replaces both together, and the accessors in shared turn a pointer into a reference through one
 * common null check.
 */
#include "SharedState.h"

#include "Log.h"

namespace Calculations {

namespace {

SharedBlocks blocks;
shared::CachedInputs cache;

template <typename Block>
Block& mapped(Block* block)
{
    if (!block)
        RAISE_ERROR("Calculations: block %s not handed over", gen::BlockTraits<Block>::name);
    return *block;
}

} // namespace

// Copies the pointers, not the blocks, so the blocks must stay mapped for as long as an accessor
// may be called.
void setSharedBlocks(const SharedBlocks& next)
{
    blocks = next;
    cache = {};
}

namespace shared {

gen::MemPersistent& persistent() { return mapped(blocks.persistent); }
gen::MemDynamic& dynamic() { return mapped(blocks.dynamic); }
gen::MemCamera& camera() { return mapped(blocks.camera); }
gen::MemLens& lens() { return mapped(blocks.lens); }
gen::MemMotors& motors() { return mapped(blocks.motors); }
gen::MemGuiLocal& guiLocal() { return mapped(blocks.guiLocal); }
gen::MemLensProgramming& lensProgramming() { return mapped(blocks.lensProgramming); }
gen::MemDiopter& diopter() { return mapped(blocks.diopter); }
gen::MemExternalDevices& externalDevices() { return mapped(blocks.externalDevices); }

CachedInputs& cachedInputs() { return cache; }

} // namespace shared

} // namespace Calculations
