#pragma once

// The start-up of scale-planner: its 13 blocks, its broker connection and its subscriptions.

#include "ServerConnection.h"

#include "gen/BlockSet.h"

#include <cstdint>
#include <span>

// The subscribed events, in the order they are sent.
std::span<const uint32_t> scalePlannerEvents();
// Opens the blocks, connects and subscribes; returns the program's block set.
const gen::BlockSet& initScalePlannerApp();
