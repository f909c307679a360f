#pragma once

// The GUI program's start-up context: all 23 blocks, opened in its own order, and the
// subscriptions of its backend handler.

#include "StartupContext.h"

// One subscription request per event id the GUI's dispatcher handles.
void subscribeGuiEvents(ServerConnection& connection);

// Opens and maps all 23 blocks (startupBlocks() holds them then), connects, subscribes the
// GUI's events and lets AppGuiLogLevel govern the log from then on.
void initGuiApp();
