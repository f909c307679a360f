#pragma once

// The settings manager's hold on the 23 blocks: it creates every one (its size word first),
// overwrites it with its default image before any other program may open it, and removes the
// names again when it closes them.

#include "gen/Blocks.h"

class ServerConnection;

// In memory-table order: creates, maps and fills every block with its defaults (no events:
// there is no broker connection yet), then connects to the broker, sends the subscription
// list and lets AppConfigKeeperLogLevel govern the log. Raises when a block cannot be
// created or the broker cannot be reached. Returns the program's block set.
const gen::BlockSet& initSettingsApp();

// One subscription per id: the file-browser and user-setup requests, then the change event of
// every MemPersistent and MemSemiPersistent variable. Sent again after a settings file has
// been applied.
void subscribeConfigEvents(ServerConnection& connection);

// Unmaps every block and removes its name. Logging stops reading its threshold from MemApp
// first.
void closeSettingsBlocks();
