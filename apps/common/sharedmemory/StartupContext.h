#pragma once

// The process-wide objects every program starts with: its block records and the block set
// they fill, the one EventPoll and the broker connection (ServerConnection.h:
// getServerConnection, closeServerConnection), and the start-up routine that opens the blocks,
// connects, subscribes and hands the log threshold to the program's own variable in MemApp.

#include "EventPoll.h"
#include "ServerConnection.h"

#include "gen/BlockSet.h"
#include "gen/ModelTypes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

// The program's loop: one static object, built before main (it installs the signal
// handling) and the same pointer for the whole life of the process.
EventPoll* getEventPoll();

struct StartupPlan {
    // The program's blocks in the order of opening: gen::blocksInGuiOrder,
    // gen::blocksInMemoryOrder or a list of its own. The settings manager creates them instead.
    std::span<const gen::BlockInfo> blocks;
    bool createBlocks { false };
    // Called with each block as soon as it is mapped, before the next one is opened.
    std::function<void(uint32_t memoryIndex, void* data)> mapped;
    // Sends the program's subscriptions over the new connection.
    std::function<void(ServerConnection&)> subscribe;
    // The offset of the program's log-level variable in MemApp; without one, or without
    // MemApp among the blocks, every line stays written.
    std::optional<size_t> logLevelOffset;
};

// Opens (or creates) and maps every block into the program's block set, connects to the
// broker, subscribes, then points logThreshold at the program's log-level variable. Until that
// last step every line is written. Nothing is caught: a missing block or broker ends the
// start-up with its error, the blocks opened before staying open. Blocks of an earlier run
// of the routine are closed first. Returns the program's block set.
const gen::BlockSet& runStartup(const StartupPlan& plan);

// The start-up of a program that opens its blocks, subscribes to its events in the order given
// and reads its log level from MemApp at `logLevelOffset`, between the log's init and ready
// hooks. Returns the program's block set.
const gen::BlockSet& startProgram(std::span<const gen::BlockInfo> blocks, std::span<const uint32_t> events,
                                  size_t logLevelOffset);

// The blocks runStartup mapped, empty before: every component of the program is handed this
// set at construction; the schema reads its variables here.
const gen::BlockSet& startupBlocks();

// For tests that hold the blocks' data themselves instead of mapping them: the schema reads
// these from now on.
void setStartupBlocks(const gen::BlockSet& blocks);

// Unmaps every block in the order of opening (the creator's also removes its name), empties
// the set and stops reading the log threshold from MemApp.
void closeStartupBlocks();
