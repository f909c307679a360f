#pragma once

// The process-wide objects every program starts with: its block records, the one
// EventPoll and the broker connection (ServerConnection.h: getServerConnection,
// closeServerConnection), and the start-up routine that opens the blocks, connects,
// subscribes and hands the log threshold to the program's own variable in MemApp.

#include "EventPoll.h"
#include "ServerConnection.h"
#include "SharedMemory.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

// One block a program works with; data is null until the start-up routine has mapped it.
struct BlockRecord {
    BlockRecord(const char* name, uint32_t dataSize) : memory(name, dataSize) {}

    SharedMemory memory;
    void* data { nullptr };
};

// The program's loop: one static object, built before main (it installs the signal
// handling) and the same pointer for the whole life of the process.
EventPoll* getEventPoll();

struct StartupPlan {
    // In the order of opening. The settings manager creates them instead.
    std::span<BlockRecord> blocks;
    bool createBlocks { false };
    // Sends the program's subscriptions over the new connection.
    std::function<void(ServerConnection&)> subscribe;
    // The program's log-level variable: the record of MemApp among blocks and the
    // variable's offset in it.
    BlockRecord* logLevelBlock { nullptr };
    size_t logLevelOffset { 0 };
};

// Opens (or creates) and maps every block, connects to the broker, subscribes, then points
// logThreshold at the program's log-level variable. Until that last step every line is
// written. Nothing is caught: a missing block or broker ends the start-up with its error.
void runStartup(const StartupPlan& plan);
