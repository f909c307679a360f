/*
 * Keeps the block descriptors in one constant table and hands out a view of it, so adding,
 * dropping or moving a row changes what callers of blocks() get and in which order.
 */
#include "MotorHubBlocks.h"

#include "gen/Blocks.h"

namespace motorhub {

namespace {

// In the order of opening.
constexpr gen::BlockInfo openingOrder[] = {
    gen::blockInfo<gen::MemScalePlanner>(),   gen::blockInfo<gen::MemExternalDevices>(),
    gen::blockInfo<gen::MemMotors>(),         gen::blockInfo<gen::MemPersistent>(),
    gen::blockInfo<gen::MemDebug>(),          gen::blockInfo<gen::MemDynamic>(),
    gen::blockInfo<gen::MemDistanceMeasure>(), gen::blockInfo<gen::MemStatic>(),
    gen::blockInfo<gen::MemServiceMode>(),    gen::blockInfo<gen::MemCamera>(),
    gen::blockInfo<gen::MemLens>(),           gen::blockInfo<gen::MemLensProgramming>(),
    gen::blockInfo<gen::MemHwControl>(),      gen::blockInfo<gen::MemLensMarkers>(),
    gen::blockInfo<gen::MemGuiLocal>(),       gen::blockInfo<gen::MemUserSetups>(),
    gen::blockInfo<gen::MemTestautomation>(), gen::blockInfo<gen::MemDiopter>(),
    gen::blockInfo<gen::MemApp>(),
};

} // namespace

std::span<const gen::BlockInfo> blocks()
{
    // The span refers to an array with static storage, so it stays valid for the whole run and its
    // length follows the table.
    return openingOrder;
}

} // namespace motorhub
