#pragma once

// The GUI program's start-up context: all 23 blocks, opened in its own order, and the
// subscriptions of its backend handler.

#include "StartupContext.h"

#include "gen/Blocks.h"

#include <cstring>
#include <span>

// The block records in the GUI's order of opening.
std::span<BlockRecord> guiBlocks();

// Position of a block in the GUI's order.
template <typename Block>
consteval size_t guiBlockIndex()
{
    for (size_t i = 0; i < gen::blockCount; ++i) {
        if (std::string_view(gen::blocksInGuiOrder[i].name) == gen::BlockTraits<Block>::name)
            return i;
    }
    throw "not a block";
}

// A mapped block's data, laid out as the model says; valid after initGuiApp.
template <typename Block>
Block& guiBlock()
{
    return *static_cast<Block*>(guiBlocks()[guiBlockIndex<Block>()].data);
}

// One subscription request per event id the GUI's dispatcher handles.
void subscribeGuiEvents(ServerConnection& connection);

// Opens and maps all 23 blocks, connects, subscribes the GUI's events and lets
// AppGuiLogLevel govern the log from then on.
void initGuiApp();
